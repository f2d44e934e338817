// TextReader: a pull lexer over one whole JSON text.
//
// It walks the bytes once, keeps a nesting budget and records the first error
// with its position (" at line L column C", computed from the byte offset only
// when an error is made). Callers chain its steps and stop at the first
// `false`; `error()` then holds the one text to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvik::json {

// A JSON number as the text wrote it: an integer when it has no fraction or
// exponent and fits 64 bits (unsigned without sign, signed with one), else a
// double. "-0" is the double -0.0.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// "integer `-1`", "floating point `1.5`"
std::string describe_number(const Number& n);

class TextReader {
 public:
  static constexpr int kEnd = -1;
  // Arrays and objects of values and records may nest this deep, less one.
  static constexpr int kDepthBudget = 128;

  explicit TextReader(std::string_view text) noexcept : text_(text) {}

  // The byte at the cursor, or kEnd.
  int peek() const noexcept { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; }
  void eat() noexcept { ++pos_; }
  // Skip blank, tab, LF and CR; then peek.
  int peek_past_whitespace() noexcept;
  std::size_t offset() const noexcept { return pos_; }

  // Record an error positioned at the cursor / just after the peeked byte.
  // Both return false so that callers can `return r.fail_here(...)`. Only the
  // first error is kept.
  bool fail_here(std::string_view message);
  bool fail_after_peek(std::string_view message);
  bool failed() const noexcept { return failed_; }
  const std::string& error() const noexcept { return error_; }

  // Tokens. Each starts with its first byte still unread unless noted.
  bool read_ident(std::string_view word);  // "null", "true", "false"
  bool read_string(std::string& out);  // cursor on the opening quote
  bool read_number(Number& out);  // cursor on '-' or a digit
  // Skip one well-formed value without building it. Its brackets count
  // against the nesting budget like those of a value that is read; the walk
  // is iterative, so even a hostile depth never costs stack.
  bool skip_value();

  // Nesting budget around an array or object the caller descends into.
  bool enter_nesting();  // cursor on the bracket; fails "recursion limit exceeded"
  void leave_nesting() noexcept { ++depth_left_; }

  // After an array the caller has read all it wants of: "]" closes it.
  bool close_array();
  // Only whitespace may follow the top-level value.
  bool finish();

  // The invalid-type error for the value at the cursor (already past
  // whitespace): reads a scalar to describe it; arrays and objects are named
  // without being read.
  bool fail_invalid_type(std::string_view expected);

  // Array and object walking. `next_element` returns 1 when an element starts
  // at the cursor, 0 when the array ended (the "]" is left unread), -1 on error.
  int next_element(bool& first);
  // 1: a key was read into `key`; 0: the object ended ("}" left unread).
  int next_key(bool& first, std::string& key);
  bool read_colon();

 private:
  std::string position_suffix(std::size_t at) const;
  bool fail_at(std::size_t at, std::string_view message);
  int fail_step(std::string_view message);  // fail_after_peek, as a walker's -1
  bool read_hex4(std::uint16_t& out);
  bool read_escape(std::string& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_left_ = kDepthBudget;
  bool failed_ = false;
  std::string error_;
};

}  // namespace tarnvik::json
