#include <gtest/gtest.h>

#include "ppk/text.hpp"
#include "ppk/wire.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ppk {
namespace {

std::vector<int> ints(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(Encoding, MpintDropsLeadingZerosAndAddsASignByte) {
  struct Case {
    Bytes in;
    std::vector<int> out;
  };
  std::vector<Case> cases{
      {{}, {0, 0, 0, 1, 0}},
      {{0x00}, {0, 0, 0, 1, 0}},
      {{0x00, 0x00, 0x00}, {0, 0, 0, 1, 0}},
      {{0x00, 0x00, 0x7f}, {0, 0, 0, 1, 0x7f}},
      {{0x80}, {0, 0, 0, 2, 0, 0x80}},
      {{0x00, 0xff, 0x01}, {0, 0, 0, 3, 0, 0xff, 0x01}},
      {{0x01, 0x00}, {0, 0, 0, 2, 0x01, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(ints(write_mpint(c.in)), c.out);
}

TEST(Encoding, ReaderKeepsTheFirstFault) {
  Bytes data{0, 0, 0, 2, 'a', 'b', 0, 0, 0, 9, 'x'};
  WireReader r(data);
  EXPECT_EQ(r.text(), "ab");
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.string().empty());
  EXPECT_EQ(r.fault(), WireReader::Fault::ShortValue);
  r.u32();
  EXPECT_EQ(r.fault(), WireReader::Fault::ShortValue);

  Bytes short_len{0, 0, 1};
  WireReader s(short_len);
  s.string();
  EXPECT_EQ(s.fault(), WireReader::Fault::ShortLength);
}

TEST(Encoding, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(util::trim_unicode_whitespace("\xC2\xA0\xE3\x80\x80 \t\r\nkey\xE2\x80\xA8\xC2\x85\v\f"), "key");
  EXPECT_EQ(util::trim_unicode_whitespace("\xE2\x80\x8Bkey"),
            "\xE2\x80\x8Bkey");  // zero-width space is not White_Space
  EXPECT_EQ(util::trim_unicode_whitespace("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(util::trim_unicode_whitespace(" \xC2"), "\xC2");  // a cut sequence stays
  EXPECT_EQ(util::trim_unicode_whitespace("  "), "");
}

TEST(Encoding, LinesSplitAtLfWithCrBelongingToTheEnd) {
  auto lines = split_lines("a\r\nb\n\nc\r\rd\n");
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "", "c\r\rd"}));
  EXPECT_EQ(split_lines("x"), (std::vector<std::string_view>{"x"}));
}

TEST(Encoding, Base64IsStrict) {
  EXPECT_EQ(base64_encode(as_bytes("ab")), "YWI=");
  auto ok = base64_decode("YWI=");
  ASSERT_TRUE(ok);
  EXPECT_EQ(as_text(*ok), "ab");
  EXPECT_TRUE(base64_decode(""));
  for (std::string_view bad : {"YWI", "YW I=", "YWI=\n", "YW==", "Y===", "!!!!"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Encoding, LinesWrapAtTheWidth) {
  EXPECT_EQ(wrap_base64_lines("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  EXPECT_EQ(wrap_base64_lines("abcdef", 3), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(wrap_base64_lines("", 3), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace tarnvik::ppk
