// Lossy UTF-8 decoding: bytes to valid UTF-8 text, each maximal subpart of an
// ill-formed sequence replaced by one U+FFFD (the Unicode recommended
// practice, as browsers decode). Used for terminal output and event payloads.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::util {

std::string utf8_lossy(std::string_view bytes);

// For a byte stream cut into chunks: a sequence split across two chunks is
// decoded whole instead of becoming two replacement characters.
class Utf8LossyDecoder {
 public:
  // The text of `chunk`, holding back an incomplete sequence at its end.
  std::string decode(std::string_view chunk);
  // What is held back, as U+FFFD (the stream ended inside a sequence).
  std::string finish();
  bool has_pending() const noexcept { return !pending_.empty(); }

 private:
  std::string pending_;  // at most 3 bytes
};

}  // namespace tarnvik::util
