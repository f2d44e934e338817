/*
 * Walks JSON text by byte position with one byte of lookahead and builds no tree. A caller peeks
 * to learn the kind of value, then calls the matching reader; next_element and next_key handle
 * separators, and leave a closing bracket for the caller to eat. The first failure is stored with
 * its line and column and later ones are ignored, so callers need only pass the failure up.
 * skip_value walks unwanted values with the same readers and steps, so they obey the same syntax.
 */
#include "json/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "json/value_read.hpp"
#include "util/utf8.hpp"

namespace tarnvik::json {

namespace {

bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using util::append_utf8;

// Whether a number text that from_chars could not hold is too large (rather
// than too small, which reads as zero): the decimal exponent of its first
// significant digit is positive.
bool magnitude_overflows(std::string_view text) {
  // Finds the power of ten of the first significant digit and adds the written exponent.
  // "0.005e400" gives -3 + 400 = 397, too large; "1e-400" gives 0 - 400, too small.
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  long long lead_exponent = 0;
  bool found = false;
  long long int_digits = 0;
  std::size_t j = i;
  for (; j < text.size() && is_digit(text[j]); ++j) {
    if (!found && text[j] != '0') {
      found = true;
      lead_exponent = 0;
      int_digits = 0;
    }
    // Counts from the first non-zero digit to the end of the integer part, so "120" counts 3 and
    // its leading exponent is 2.
    if (found) ++int_digits;
  }
  if (found) lead_exponent = int_digits - 1;
  if (j < text.size() && text[j] == '.') {
    ++j;
    long long frac_pos = 0;
    for (; j < text.size() && is_digit(text[j]); ++j) {
      ++frac_pos;
      if (!found && text[j] != '0') {
        found = true;
        lead_exponent = -frac_pos;
      }
    }
  }
  // A number whose digits are all zero stays zero whatever its exponent.
  if (!found) return false;
  long long exponent = 0;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    ++j;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    for (; j < text.size() && is_digit(text[j]); ++j) {
      // Stops taking digits once the exponent reaches a billion, so a long run of digits cannot
      // overflow it; its value stays below ten billion.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[j] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead_exponent + exponent > 0;
}

}  // namespace

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Signed:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float:
      return "floating point `" + float_text(n.f) + "`";
  }
  return {};
}

int TextReader::peek_past_whitespace() noexcept {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
  return peek();
}

std::string TextReader::position_suffix(std::size_t at) const {
  const std::string_view before = text_.substr(0, at);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto lines = std::count(before.begin(), before.end(), '\n');
  return " at line " + std::to_string(lines + 1) + " column " + std::to_string(at - line_start);
}

bool TextReader::fail_at(std::size_t at, std::string_view message) {
  // The first error stands. Returning false in both cases lets callers write the failure as their
  // return statement.
  if (failed_) return false;
  failed_ = true;
  error_.assign(message);
  // Clamped because fail_after_peek at the end of the text asks for one byte beyond it.
  error_ += position_suffix(std::min(at, text_.size()));
  return false;
}

bool TextReader::fail_here(std::string_view message) { return fail_at(pos_, message); }

// For a byte that was peeked but not eaten: the column counts it as if it had been.
bool TextReader::fail_after_peek(std::string_view message) { return fail_at(pos_ + 1, message); }

// Gives next_element and next_key their failure value, since 0 already means a closing bracket
// there.
int TextReader::fail_step(std::string_view message) {
  fail_after_peek(message);
  return -1;
}

// Each letter is eaten before it is compared, so the position includes the wrong one: "trxe" fails
// at column 3. What follows the word is not checked here; in "truex" the "x" is left for the next
// step to refuse.
bool TextReader::read_ident(std::string_view word) {
  eat();  // first letter, already matched by the caller's peek
  for (std::size_t k = 1; k < word.size(); ++k) {
    const int c = peek();
    if (c == kEnd) return fail_here("EOF while parsing a value");
    eat();
    if (c != static_cast<unsigned char>(word[k])) return fail_here("expected ident");
  }
  return true;
}

bool TextReader::read_hex4(std::uint16_t& out) {
  if (text_.size() - pos_ < 4) {
    // Too few bytes remain for four digits, so the error is placed at the end of the text.
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  unsigned value = 0;
  bool ok = true;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = hex_value(static_cast<unsigned char>(text_[pos_ + k]));
    // A bad digit does not end the loop, so the error comes after all four bytes have been passed.
    if (h < 0) ok = false;
    value = value * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
  }
  pos_ += 4;
  if (!ok) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(value);
  return true;
}

// Starts behind the backslash and appends the decoded character to `out`.
bool TextReader::read_escape(std::string& out) {
  const int c = peek();
  if (c == kEnd) return fail_here("EOF while parsing a string");
  eat();
  switch (c) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail_here("invalid escape");
  }
  std::uint16_t first = 0;
  if (!read_hex4(first)) return false;
  // A low surrogate is valid only as the second half of a pair.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    const int next = peek();
    if (next == kEnd) return fail_here("EOF while parsing a string");
    eat();
    if (next != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t second = 0;
  if (!read_hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  const std::uint32_t cp =
      0x10000u + ((static_cast<std::uint32_t>(first) - 0xD800u) << 10) + (second - 0xDC00u);
  append_utf8(out, cp);
  return true;
}

// Expects the opening quote as the next byte. `out` is cleared first and may hold part of the
// string after a failure.
bool TextReader::read_string(std::string& out) {
  out.clear();
  eat();  // opening quote
  // Invalid UTF-8 is reported once the string is complete, so that an
  // unterminated string or a bad escape later in it is reported first.
  bool bad_utf8 = false;
  for (;;) {
    // Copy a run of plain bytes at once.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      // Stops at bytes that need a decision: the closing quote, an escape, a control character or
      // the start of a multi-byte character.
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++pos_;
    }
    out.append(text_.data() + run_start, pos_ - run_start);
    const int c = peek();
    if (c == kEnd) return fail_here("EOF while parsing a string");
    if (c == '"') {
      eat();
      if (bad_utf8) return fail_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      eat();
      if (!read_escape(out)) return false;
      continue;
    }
    if (c < 0x20) {
      eat();
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    const util::Utf8Step step = util::decode_utf8(text_.substr(pos_));
    if (!step.valid) {
      // The invalid byte is left out of `out` and reading resumes at the next one, to find where
      // the string ends.
      bad_utf8 = true;
      ++pos_;
      continue;
    }
    out.append(text_.data() + pos_, step.length);
    pos_ += step.length;
  }
}

// Checks the JSON grammar first, then converts. Whole numbers stay exact while they fit 64 bits; a
// fraction or an exponent makes a float, so "1e2" is one.
bool TextReader::read_number(Number& out) {
  const std::size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    eat();
  }
  const int lead = peek();
  if (lead == kEnd) return fail_here("EOF while parsing a value");
  eat();
  if (lead == '0') {
    // JSON allows no leading zeros, so "01" fails here while "0" and "0.5" go on.
    if (is_digit(peek())) return fail_after_peek("invalid number");
  } else if (lead >= '1' && lead <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return fail_here("invalid number");
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) {
      return fail_after_peek(peek() == kEnd ? "EOF while parsing a value" : "invalid number");
    }
    while (is_digit(peek())) eat();
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const int first_digit = peek();
    if (first_digit == kEnd) return fail_here("EOF while parsing a value");
    eat();
    if (!is_digit(first_digit)) return fail_here("invalid number");
    while (is_digit(peek())) eat();
    is_float = true;
  }

  const char* const begin = text_.data() + start;
  const char* const end = text_.data() + pos_;
  if (!is_float) {
    // Converted without the sign, so that the magnitude of the lowest signed value still fits.
    const char* digits = text_.data() + (negative ? start + 1 : start);
    std::uint64_t magnitude = 0;
    const auto [p, ec] = std::from_chars(digits, text_.data() + int_end, magnitude);
    (void)p;
    if (ec == std::errc()) {
      if (!negative) {
        out = Number{Number::Kind::Unsigned, magnitude, 0, 0.0};
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      // An integer cannot hold the sign of "-0", so it becomes a float.
      if (magnitude == 0) {
        out = Number{Number::Kind::Float, 0, 0, -0.0};
        return true;
      }
      if (magnitude <= kMinMagnitude) {
        // The magnitude 2^63 has no positive signed form to negate, so the lowest value is named
        // directly.
        const std::int64_t value = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                              : -static_cast<std::int64_t>(magnitude);
        out = Number{Number::Kind::Signed, 0, value, 0.0};
        return true;
      }
    }
    // Too large for 64 bits: a floating-point number.
  }
  double value = 0.0;
  const auto [p, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  (void)p;
  // from_chars reports too large and too small with the same code. "1e400" is refused, while
  // "1e-400" reads as zero with its sign kept.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(std::string_view(begin, static_cast<std::size_t>(end - begin)))) {
      return fail_here("number out of range");
    }
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return fail_here("invalid number");
  }
  out = Number{Number::Kind::Float, 0, 0, value};
  return true;
}

// Takes one level from the budget and refuses the level that would use it up. A caller that
// succeeds must pair this with leave_nesting once the bracket is closed.
bool TextReader::enter_nesting() {
  if (--depth_left_ == 0) return fail_after_peek("recursion limit exceeded");
  return true;
}

// Returns 1 in front of a value, 0 in front of an uneaten "]" and -1 on failure. `first` starts
// true for each array and is cleared here.
int TextReader::next_element(bool& first) {
  int c = peek_past_whitespace();
  if (c == ']') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_past_whitespace();
  } else if (c != kEnd) {
    if (!first) return fail_step("expected `,` or `]`");
    // A comma before the first element also lands here, so "[,1]" returns 1 and the reader of the
    // value then refuses the comma.
    first = false;
  } else {
    return fail_step("EOF while parsing a list");
  }
  if (c == ']') return fail_step("trailing comma");
  if (c == kEnd) return fail_step("EOF while parsing a value");
  return 1;
}

// Follows the same scheme as next_element, but on 1 the key has been read and the colon is still
// to come.
int TextReader::next_key(bool& first, std::string& key) {
  int c = peek_past_whitespace();
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_past_whitespace();
  } else if (c != kEnd) {
    if (!first) return fail_step("expected `,` or `}`");
    first = false;
  } else {
    return fail_step("EOF while parsing an object");
  }
  if (c == '"') return read_string(key) ? 1 : -1;
  if (c == '}') return fail_step("trailing comma");
  if (c == kEnd) return fail_step("EOF while parsing a value");
  return fail_step("key must be a string");
}

bool TextReader::read_colon() {
  const int c = peek_past_whitespace();
  if (c == ':') {
    eat();
    return true;
  }
  if (c == kEnd) return fail_after_peek("EOF while parsing an object");
  return fail_after_peek("expected `:`");
}

// Ends an array whose wanted elements have all been read. A further element is an error, and a
// comma directly before "]" is told apart from other leftovers.
bool TextReader::close_array() {
  const int c = peek_past_whitespace();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    if (peek_past_whitespace() == ']') return fail_after_peek("trailing comma");
    return fail_after_peek("trailing characters");
  }
  if (c == kEnd) return fail_after_peek("EOF while parsing a list");
  return fail_after_peek("trailing characters");
}

bool TextReader::finish() {
  if (peek_past_whitespace() != kEnd) return fail_after_peek("trailing characters");
  return true;
}

// Names the value found by reading it, so a malformed value reports its own syntax error instead.
// The caller must have skipped whitespace and left the value uneaten.
bool TextReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  const int c = peek();
  switch (c) {
    case 'n':
      if (!read_ident("null")) return false;
      found = "null";
      break;
    case 't':
      if (!read_ident("true")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!read_ident("false")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string text;
      if (!read_string(text)) return false;
      found = "string \"" + escape_for_found(text) + "\"";
      break;
    }
    case '[':
      // Arrays and objects are named by their bracket alone, and the position stays in front of
      // it.
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!read_number(n)) return false;
        found = describe_number(n);
        break;
      }
      return fail_after_peek("expected value");
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail_here(message);
}

// Keeps its own stack in place of recursion, so deep nesting in a skipped value does not deepen
// the call stack.
bool TextReader::skip_value() {
  // Open arrays and objects of the skipped value, innermost last: the
  // bracket and whether the next member is the first.
  struct Frame {
    char bracket;
    bool first;
  };
  std::vector<Frame> open;
  // Receives skipped strings and keys, which are thrown away.
  std::string scratch;
  for (;;) {
    // A value starts here.
    const int c = peek_past_whitespace();
    switch (c) {
      case kEnd:
        return fail_after_peek("EOF while parsing a value");
      case 'n':
        if (!read_ident("null")) return false;
        break;
      case 't':
        if (!read_ident("true")) return false;
        break;
      case 'f':
        if (!read_ident("false")) return false;
        break;
      case '"':
        if (!read_string(scratch)) return false;
        break;
      case '[':
      case '{':
        // Skipped brackets count against the budget as read ones do.
        if (!enter_nesting()) return false;
        eat();
        open.push_back(Frame{static_cast<char>(c), true});
        break;
      default: {
        if (c != '-' && !is_digit(c)) return fail_after_peek("expected value");
        Number n;
        if (!read_number(n)) return false;
        break;
      }
    }
    // Close what ends here until the next value starts or nothing is open.
    for (;;) {
      // A scalar outside any bracket ends the skip here. In {"a":[1]}, after the 1 the "]" is
      // eaten and its frame dropped, then the "}" likewise, and the empty stack returns. A bracket
      // just opened also comes through here, so "[]" closes without a value.
      if (open.empty()) return true;
      Frame& top = open.back();
      int step = 0;
      if (top.bracket == '[') {
        step = next_element(top.first);
      } else {
        step = next_key(top.first, scratch);
        // The colon is eaten here, so that the outer loop starts at the member's value.
        if (step > 0 && !read_colon()) return false;
      }
      if (step < 0) return false;
      if (step > 0) break;
      eat();  // the closing bracket
      open.pop_back();
      // Gives back the level taken when this bracket was opened.
      leave_nesting();
    }
  }
}

}  // namespace tarnvik::json
