// Strict reading of JSON text: syntax errors with their positions, number
// kinds, nesting limits and skipping of unknown values.
#include <gtest/gtest.h>

#include <string>

#include "json/text_reader.hpp"
#include "json/value_parse.hpp"

namespace tarnvik::json {
namespace {

// Feeds short texts to parse_value and TextReader and compares the whole message, position
// included, so a reworded error or a column off by one fails a test. error_of folds success and
// failure into one string, which lets a table pair each input with a single expected text. The
// last test calls TextReader::skip_value directly and holds it to the same depth limit and
// wording, although it yields no value to compare.
std::string error_of(std::string_view text) {
  auto v = parse_value(text);
  // The "OK " prefix keeps an accepted value from matching an error text: `1e-400` gives `OK 0.0`.
  return v ? "OK " + v->dump() : v.error();
}

struct Case {
  std::string text;
  // The expected result of error_of, so accepted inputs carry "OK " and the dump here. The skip
  // test compares it with the reader's bare error() instead.
  std::string error;
};

TEST(JsonSyntax, ErrorsAndPositions) {
  // Columns count bytes from 1 on the current line, and text that ends early reports the bytes
  // taken so far, hence column 0 for empty input. A trailing comma is placed at the closing
  // bracket: `{"a":1,}` gives 8, not the comma's 7. Ill-formed UTF-8 is placed at the closing
  // quote: with C3 28 as bytes 2 and 3, the error names column 4.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1]\n\n  ]", "trailing characters at line 3 column 3"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},  // overlong
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // above U+10FFFF
      {"[1,\n2,\n x]", "expected value at line 3 column 2"},
  };
  // EXPECT lets the loop go on after a mismatch, and the input is printed because the rows have no
  // names.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << "input: " << c.text;
}

TEST(JsonSyntax, AcceptsStrictJson) {
  // dump() sorts object keys, so `a` comes out before `b` whatever the input order. The escapes
  // D83D and DE00 join to U+1F600, four bytes in UTF-8. An exponent that is too small gives zero,
  // while one that is too large is an error.
  const Case cases[] = {
      {" \t\r\n[ ] \n", "OK []"},
      {"{\"b\":1,\"a\":2,\"b\":3}", "OK {\"a\":2,\"b\":3}"},  // last of a repeated key
      {"\"\\u0069d\\/\\ud83d\\ude00\"", "OK \"id/\xF0\x9F\x98\x80\""},
      {"\"\\u0000\"", std::string("OK \"\\u0000\"")},
      {"1e-400", "OK 0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << "input: " << c.text;
}

TEST(JsonSyntax, NumberKinds) {
  const auto kind = [](std::string_view text) {
    auto v = parse_value(text);
    // ASSERT_TRUE would not compile here, since it needs a function returning void.
    EXPECT_TRUE(v.ok()) << text;
    // `discarded` equals none of the kinds expected below, so a failed parse also fails the
    // comparison instead of being dereferenced.
    return v ? v->type() : nlohmann::json::value_t::discarded;
  };
  using T = nlohmann::json::value_t;
  EXPECT_EQ(kind("0"), T::number_unsigned);
  // This is 2^64-1, the largest unsigned value; one more becomes a float rather than an error.
  EXPECT_EQ(kind("18446744073709551615"), T::number_unsigned);
  EXPECT_EQ(kind("18446744073709551616"), T::number_float);
  EXPECT_EQ(kind("-1"), T::number_integer);
  // This is -2^63, the smallest signed value; one less becomes a float.
  EXPECT_EQ(kind("-9223372036854775808"), T::number_integer);
  EXPECT_EQ(kind("-9223372036854775809"), T::number_float);
  EXPECT_EQ(kind("22.0"), T::number_float);
  EXPECT_EQ(kind("2.2e1"), T::number_float);
  // An integer zero has no sign, so only a float can keep the minus that the signbit check looks
  // for.
  EXPECT_EQ(kind("-0"), T::number_float);
  EXPECT_TRUE(std::signbit(parse_value("-0")->get<double>()));
  EXPECT_EQ(parse_value("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
}

std::string nested(int levels, char open, char close) {
  // `levels` must not be negative: the cast would turn -1 into an enormous length.
  return std::string(static_cast<std::size_t>(levels), open) +
         std::string(static_cast<std::size_t>(levels), close);
}

TEST(JsonSyntax, NestingLimit) {
  EXPECT_TRUE(parse_value(nested(127, '[', ']')).ok());
  // The 128th opening bracket is itself refused, so the column equals its place in the text.
  EXPECT_EQ(error_of(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each turn adds five bytes and one level. After 127 turns the text is 635 bytes long, so the
  // brace of `{}` is level 128 at column 636, while a plain `1` there costs no level.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  EXPECT_TRUE(parse_value(objects + "1" + std::string(127, '}')).ok());
  EXPECT_EQ(error_of(objects + "{}" + std::string(127, '}')),
            "recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));
}

TEST(JsonSyntax, SkipValueIsIterativeAndStrict) {
  // Skipped brackets count against the nesting budget like read ones.
  const std::string deepest = nested(127, '[', ']') + " 7";
  TextReader r(deepest);
  ASSERT_TRUE(r.skip_value()) << r.error();
  // The skip ends right behind its own value and leaves the rest of the text to the caller.
  EXPECT_EQ(r.peek_past_whitespace(), '7');
  // The budget is given back as brackets close: siblings do not add up.
  const std::string siblings = "[" + nested(126, '[', ']') + "," + nested(126, '[', ']') + "]";
  TextReader wide(siblings);
  EXPECT_TRUE(wide.skip_value()) << wide.error();
  // A million levels stop at the limit, without costing stack.
  for (const int levels : {128, 1'000'000}) {
    const std::string text = nested(levels, '[', ']');
    TextReader too_deep(text);
    EXPECT_FALSE(too_deep.skip_value());
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
  }

  // The faults sit inside nested values, so counting brackets would not be enough to find them. In
  // the first row the `}` at column 13 stands where the inner list needs a value or its own end.
  const Case bad[] = {
      {"[1,[2,{\"a\":[}]]]", "expected value at line 1 column 13"},
      {"[[[", "EOF while parsing a list at line 1 column 3"},
      {"{\"a\":{\"b\" 1}}", "expected `:` at line 1 column 11"},
      {"[\"\\x\"]", "invalid escape at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
  };
  for (const auto& c : bad) {
    TextReader bad_reader(c.text);
    EXPECT_FALSE(bad_reader.skip_value()) << c.text;
    EXPECT_EQ(bad_reader.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tarnvik::json
