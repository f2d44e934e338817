// Compact and pretty writers: escaping, number texts, layout.
#include <gtest/gtest.h>

#include "json/value_parse.hpp"
#include "json/value_read.hpp"
#include "json/writer.hpp"

namespace tarnvik::json {
namespace {

// Pins the exact bytes that the writers produce and the wording used for a value of the wrong
// kind. Strings and floats are written straight into a caller's buffer, while layout, key order
// and found-value texts start from parse_value, so those tests also depend on how the parser sorts
// numbers into kinds.
TEST(JsonWriter, StringEscaping) {
  std::string out;
  // The NUL is appended separately because a string built from a literal ends at the first NUL.
  write_string(out, std::string("q\" b\\ \b\t\n\f\r \x01\x1b\x1f / \x7f \xC3\xA9 \xF0\x9F\x98\x80 ") +
                        std::string(1, '\0'));
  EXPECT_EQ(out,
            "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001b\\u001f / \x7f \xC3\xA9 \xF0\x9F\x98\x80 \\u0000\"");
}

TEST(JsonWriter, InvalidUtf8IsReplacedSoOutputReadsBack) {
  std::string out;
  // FF gives one U+FFFD, and the cut sequence E2 82 gives one for both bytes. The literal is split
  // because `b` would otherwise be read as a further hex digit of the escape.
  write_string(out,
               "a\xFF"
               "b\xE2\x82");
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  EXPECT_TRUE(parse_value(out).ok());
}

TEST(JsonWriter, FloatTexts) {
  // The rows pin both switches to exponent form: 0.00001 is still written out but 0.000001 is
  // `1e-6`, and 1e15 is written out but 1e16 is `1e+16`. Whole numbers keep `.0`, so they read
  // back as floats.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {22.0, "22.0"},
      {0.5, "0.5"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e20, "1e+20"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << value;
  std::string out;
  // JSON has no spelling for infinity, so `null` takes its place.
  write_float(out, std::numeric_limits<double>::infinity());
  EXPECT_EQ(out, "null");
}

TEST(JsonWriter, CompactSortsObjectKeysByBytes) {
  auto v = parse_value(R"({"username":1,"use_key":2,"B":3,"a":4,"é":5,"z":6})");
  ASSERT_TRUE(v.ok());
  // The order follows byte values: `B` (42) precedes `a` (61), `_` (5F) precedes `r` (72), and `é`
  // starts with C3 and so follows `z` (7A).
  EXPECT_EQ(json_to_text(*v), R"({"B":3,"a":4,"use_key":2,"username":1,"z":6,"é":5})");
}

TEST(JsonWriter, PrettyLayout) {
  auto v = parse_value(R"({"b":[1,{"c":null},[]],"a":{},"d":"x"})");
  ASSERT_TRUE(v.ok());
  // Empty containers stay on one line, even when nested.
  EXPECT_EQ(json_to_pretty_text(*v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": null\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"d\": \"x\"\n"
            "}");
  EXPECT_EQ(json_to_pretty_text(nlohmann::json::array()), "[]");
}

TEST(JsonWriter, FoundValueTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-1", "integer `-1`"},
      {"70000", "integer `70000`"},
      {"-0", "floating point `-0.0`"},
      {"22.0", "floating point `22.0`"},
      {"1e2", "floating point `100.0`"},
      {R"("a\"b\\c\td\u001be")", R"(string "a\"b\\c\td\u{1b}e")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, found] : cases) {
    auto v = parse_value(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(describe_found(*v), found) << text;
  }
}

// A number of integer kind outside the range is an "invalid value"; another kind is an "invalid
// type". `-0` falls in the second group because it parses as a float.
TEST(JsonWriter, ArgumentReadersRejectWrongKinds) {
  EXPECT_EQ(read_u16(*parse_value("-0")).error(), "invalid type: floating point `-0.0`, expected u16");
  EXPECT_EQ(read_u16(*parse_value("65536")).error(), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(read_u32(*parse_value("-1")).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_u32(*parse_value("\"12\"")).error(), "invalid type: string \"12\", expected u32");
  EXPECT_EQ(*read_u32(*parse_value("4294967295")), 4294967295u);
}

}  // namespace
}  // namespace tarnvik::json
