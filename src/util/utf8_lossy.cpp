#include "util/utf8_lossy.hpp"

namespace tarnvik::util {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  std::size_t length;           // 0: cannot start a sequence
  unsigned char second_lo, second_hi;
};

Lead lead_of(unsigned char b) noexcept {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decode `bytes` into `out`. When `keep_tail` is set and the input ends inside
// a sequence that is well-formed so far, that tail is returned undecoded.
std::string_view decode_into(std::string& out, std::string_view bytes, bool keep_tail) {
  out.reserve(out.size() + bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // ASCII runs go through untouched.
    std::size_t run = i;
    while (run < n && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= n) break;

    const auto b = static_cast<unsigned char>(bytes[i]);
    const Lead lead = lead_of(b);
    if (lead.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < lead.length; ++k) {
      if (i + k >= n) break;
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char lo = k == 1 ? lead.second_lo : 0x80;
      const unsigned char hi = k == 1 ? lead.second_hi : 0xBF;
      if (c < lo || c > hi) break;
    }
    if (k == lead.length) {
      out.append(bytes.data() + i, k);
    } else if (i + k >= n && keep_tail) {
      return bytes.substr(i);  // truncated, but may complete in the next chunk
    } else {
      out += kReplacement;  // one for the whole maximal subpart
    }
    i += k;
  }
  return {};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  decode_into(out, bytes, false);
  return out;
}

std::string Utf8LossyDecoder::decode(std::string_view chunk) {
  std::string out;
  if (pending_.empty()) {
    pending_.assign(decode_into(out, chunk, true));
    return out;
  }
  std::string joined = pending_;
  joined.append(chunk);
  pending_.assign(decode_into(out, joined, true));
  return out;
}

std::string Utf8LossyDecoder::finish() {
  if (pending_.empty()) return {};
  pending_.clear();
  return std::string(kReplacement);
}

}  // namespace tarnvik::util
