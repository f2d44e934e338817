#include "util/utf8.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace tarnvik::util {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a lead byte starts: the sequence's length (0: it cannot start one)
// and the range its second byte must fall in, which rules out overlong
// forms, surrogates and code points above U+10FFFF.
struct Lead {
  std::size_t length;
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

bool is_ascii(char c) noexcept { return static_cast<unsigned char>(c) < 0x80; }

// Decode `bytes` into `out`. When `keep_tail` is set and the input ends inside
// a sequence that is well-formed so far, that tail is returned undecoded.
std::string_view decode_into(std::string& out, std::string_view bytes, bool keep_tail) {
  out.reserve(out.size() + bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // ASCII runs go through untouched.
    std::size_t run = i;
    while (run < n && is_ascii(bytes[run])) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= n) break;

    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (step.valid) {
      out.append(bytes.data() + i, step.length);
    } else if (step.truncated && keep_tail) {
      return bytes.substr(i);  // may complete in the next chunk
    } else {
      out += kReplacement;  // one for the whole maximal subpart
    }
    i += step.length;
  }
  return {};
}

// The white-space code point that ends `text` right before `end`, or none
// (length 0). Never reaches before `begin`.
std::size_t whitespace_before(std::string_view text, std::size_t begin, std::size_t end) noexcept {
  std::size_t start = end - 1;
  while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const Utf8Step step = decode_utf8(text.substr(start, end - start));
  if (!step.valid || step.length != end - start || !is_unicode_whitespace(step.code_point)) return 0;
  return step.length;
}

// The end of `text` once trailing white space is gone, not before `begin`.
std::size_t end_without_whitespace(std::string_view text, std::size_t begin) noexcept {
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = whitespace_before(text, begin, end);
    if (n == 0) break;
    end -= n;
  }
  return end;
}

// The process locale may be anything (GTK sets it from the user); case
// mapping uses the C.UTF-8 tables, made once and never changed.
locale_t utf8_ctype() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

Utf8Step decode_utf8(std::string_view bytes) noexcept {
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (b < 0x80) return {b, 1, true, false};
  const Lead lead = lead_of(b);
  if (lead.length == 0) return {0xFFFD, 1, false, false};
  char32_t cp = b & (lead.length == 2 ? 0x1Fu : lead.length == 3 ? 0x0Fu : 0x07u);
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (k >= bytes.size()) return {0xFFFD, k, false, true};
    const auto c = static_cast<unsigned char>(bytes[k]);
    const unsigned char lo = k == 1 ? lead.second_lo : 0x80;
    const unsigned char hi = k == 1 ? lead.second_hi : 0xBF;
    if (c < lo || c > hi) return {0xFFFD, k, false, false};
    cp = (cp << 6) | (c & 0x3Fu);
  }
  return {cp, lead.length, true, false};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (is_ascii(bytes[i])) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(bytes.substr(i));
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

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

std::size_t utf16_length(std::string_view utf8) noexcept {
  std::size_t n = 0;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++n;  // a lead byte or ASCII starts a code point
    if (b >= 0xF0) ++n;  // four-byte sequences need a surrogate pair
  }
  return n;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = utf8_ctype();
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8(text.substr(i));
    if (!step.valid) {
      out.push_back(text[i++]);
      continue;
    }
    const char32_t cp = step.code_point;
    if (cp == 0x130) {
      out += "i\xCC\x87";  // the one full mapping that needs two code points
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else {
      const auto lower = loc != static_cast<locale_t>(nullptr)
                             ? static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(cp), loc))
                             : static_cast<std::uint32_t>(cp);
      append_utf8(out, lower);
    }
    i += step.length;
  }
  return out;
}

bool is_unicode_whitespace(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8(text.substr(begin));
    if (!step.valid || !is_unicode_whitespace(step.code_point)) break;
    begin += step.length;
  }
  return text.substr(begin, end_without_whitespace(text, begin) - begin);
}

std::string_view trim_unicode_whitespace_end(std::string_view text) noexcept {
  return text.substr(0, end_without_whitespace(text, 0));
}

std::string_view trim_ascii_whitespace(std::string_view text) noexcept {
  const auto blank = [](char c) { return is_ascii(c) && is_unicode_whitespace(static_cast<char32_t>(c)); };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece = 0, i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8(text.substr(i));
    if (step.valid && is_unicode_whitespace(step.code_point)) {
      if (i > piece) pieces.push_back(text.substr(piece, i - piece));
      piece = i + step.length;
    }
    i += step.length;
  }
  if (i > piece) pieces.push_back(text.substr(piece, i - piece));
  return pieces;
}

}  // namespace tarnvik::util
