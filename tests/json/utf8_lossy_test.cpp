// Lossy UTF-8 decoding: one U+FFFD per maximal subpart, and chunked input
// decoding exactly like the whole.
#include <gtest/gtest.h>

#include <string>

#include "util/utf8_lossy.hpp"

namespace tarnvik::util {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, MaximalSubparts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\x80\x80", R + R},                       // lone continuation bytes: one each
      {"\xE2\x82" "A", R + "A"},                 // truncated 3-byte: one for both
      {"\xF0\x9F\x98" "A", R + "A"},             // truncated 4-byte: one for three
      {"\xC0\xAF", R + R},                       // overlong lead never starts a sequence
      {"\xE0\x80\xAF", R + R + R},               // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},               // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},       // above U+10FFFF
      {"\xF5\x80", R + R},
      {"\xE2\x82", R},                           // truncated at the end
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

}  // namespace
}  // namespace tarnvik::util
