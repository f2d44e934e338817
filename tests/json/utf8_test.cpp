// The UTF-8 module: lossy decoding (one U+FFFD per maximal subpart, chunked
// input decoding exactly like the whole), strict validation on the same
// decoder, and the white-space rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value_read.hpp"
#include "util/utf8.hpp"

namespace tarnvik::util {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, MaximalSubparts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\x80\x80", R + R},  // lone continuation bytes: one each
      {"\xE2\x82"
       "A",
       R + "A"},  // truncated 3-byte: one for both
      {"\xF0\x9F\x98"
       "A",
       R + "A"},  // truncated 4-byte: one for three
      {"\xC0\xAF", R + R},  // overlong lead never starts a sequence
      {"\xE0\x80\xAF", R + R + R},  // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},  // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF5\x80", R + R},
      {"\xE2\x82", R},  // truncated at the end
      {"\xF1\x80\x80\xE1\x80\xC2\x61", R + R + R + "a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(utf8_lossy(in), want);
}

TEST(Utf8Lossy, ChunkedDecodingMatchesWhole) {
  const std::string input = "x\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xE2\x82Z\xC3\xA9\xF0\x9F\x98";
  const std::string whole = utf8_lossy(input);
  for (std::size_t a = 0; a <= input.size(); ++a) {
    for (std::size_t b = a; b <= input.size(); ++b) {
      Utf8LossyDecoder d;
      std::string out = d.decode(input.substr(0, a));
      out += d.decode(input.substr(a, b - a));
      out += d.decode(input.substr(b));
      out += d.finish();
      ASSERT_EQ(out, whole) << "split at " << a << "," << b;
    }
  }
  Utf8LossyDecoder d;
  EXPECT_EQ(d.decode("\xE2\x82"), "");
  EXPECT_TRUE(d.has_pending());
  EXPECT_EQ(d.decode("\xAC"), "\xE2\x82\xAC");
}

TEST(Utf8, ValidationAgreesWithLossyDecoding) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"ascii \x7F", true},
      {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"\xC1\xBF", false},  // overlong 2-byte
      {"\xE0\x9F\xBF", false},  // overlong 3-byte
      {"\xF0\x8F\xBF\xBF", false},  // overlong 4-byte
      {"\xED\xA0\x80", false},  // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"a\xE2\x82", false},  // cut at the end
      {"\x80", false},
  };
  for (const auto& [in, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(in), valid) << in;
    EXPECT_EQ(utf8_lossy(in) == in, valid) << in;
  }
  const Utf8Step cut = decode_utf8("\xF0\x9F\x98");
  EXPECT_FALSE(cut.valid);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.length, 3u);
  const Utf8Step euro = decode_utf8("\xE2\x82\xAC!");
  EXPECT_TRUE(euro.valid);
  EXPECT_EQ(euro.code_point, U'\u20AC');
  EXPECT_EQ(euro.length, 3u);
}

TEST(Utf8, WhiteSpaceRulesShareOneTable) {
  // The end-only trim and the ASCII trim.
  EXPECT_EQ(trim_unicode_whitespace_end(" a\xE3\x80\x80\r\n"), " a");
  EXPECT_EQ(trim_unicode_whitespace_end("a\xE3\x80"), "a\xE3\x80");
  EXPECT_EQ(trim_ascii_whitespace("\v\f id \t\r\n"), "id");
  EXPECT_EQ(trim_ascii_whitespace("\xC2\xA0id\xC2\xA0"), "\xC2\xA0id\xC2\xA0");
  EXPECT_EQ(trim_ascii_whitespace(" \n"), "");
  // Splitting: runs of any White_Space part; ill-formed bytes are text.
  const std::vector<std::string_view> want{"a", "\xFF",
                                           "b\xE2\x80\x8B"
                                           "c"};
  EXPECT_EQ(split_unicode_whitespace("\xE2\x80\xA8 a\t\xFF\xC2\xA0\xE3\x80\x80"
                                     "b\xE2\x80\x8B"
                                     "c "),
            want);
  EXPECT_TRUE(split_unicode_whitespace(" \xC2\x85 ").empty());
}

// An error's found-value text decodes with the same decoder: a lead byte
// whose next byte does not continue it stays a byte of its own, so a control
// character behind it is still shown escaped.
TEST(Utf8, FoundTextTakesIllFormedBytesOneByOne) {
  EXPECT_EQ(json::escape_for_found("\xC2\x1F\xE2\x80\x8B\xC3\xA9"), "\xC2\\u{1f}\\u{200b}\xC3\xA9");
}

}  // namespace
}  // namespace tarnvik::util
