// UTF-8 text: the one decoder every reader of UTF-8 bytes here is built on
// (validation, lossy decoding, white-space trimming and splitting, case
// mapping), and the one table of white space.
//
// The decoder is strict: no overlong forms, no surrogates, at most U+10FFFF.
// An ill-formed sequence is taken as its maximal subpart (the Unicode
// recommended practice, as browsers decode), so a lossy decoding puts one
// U+FFFD where each subpart was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik::util {

// One code point decoded from the front of some bytes.
struct Utf8Step {
  char32_t code_point = 0;  // U+FFFD when ill-formed
  std::size_t length = 0;  // bytes taken: the sequence, or its maximal ill-formed subpart
  bool valid = false;
  bool truncated = false;  // ill-formed only because the bytes ended inside a good prefix
};

// Decodes the code point at the front of `bytes` (not empty).
Utf8Step decode_utf8(std::string_view bytes) noexcept;

bool is_valid_utf8(std::string_view bytes) noexcept;

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, std::uint32_t cp);

// Bytes to valid UTF-8 text, each maximal subpart of an ill-formed sequence
// replaced by one U+FFFD. Used for terminal output and event payloads.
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

// The length of valid UTF-8 text in UTF-16 code units (what a JavaScript
// string's .length says of it): one per code point, two above U+FFFF.
std::size_t utf16_length(std::string_view utf8) noexcept;

// Unicode lower-case mapping of valid UTF-8 text (invalid bytes are kept).
std::string unicode_lower(std::string_view text);

// White space is the Unicode White_Space property. Ill-formed bytes are never
// white space, so trimming keeps them (and what lies behind them).
bool is_unicode_whitespace(char32_t cp) noexcept;

// Trims white space at both ends, or at the end only; case is kept.
std::string_view trim_unicode_whitespace(std::string_view text) noexcept;
std::string_view trim_unicode_whitespace_end(std::string_view text) noexcept;

// Trims only the ASCII members of the same table (space, tab, LF, VT, FF,
// CR), for texts whose readers treat nothing else as blank.
std::string_view trim_ascii_whitespace(std::string_view text) noexcept;

// The pieces of `text` between runs of white space; no empty pieces.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace tarnvik::util
