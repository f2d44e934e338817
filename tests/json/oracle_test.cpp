// The compact writer against Python's json module on generated documents:
// escapes, surrogate pairs, key order by bytes, 64-bit integers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "json/value_parse.hpp"
#include "json/writer.hpp"

namespace tarnvik::json {
namespace {

// Compares the compact writer with documents that a Python script prints, one per line, as the
// input and the expected text, both in hex and separated by a blank. Hex keeps newlines and blanks
// inside a document from breaking that format. Each input is parsed, written and compared, then
// the expected text is parsed again and must give an equal value.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(JsonOracle, CompactMatchesPythonSortedDumps) {
  const std::string command =
      std::string("python3 ") + TARNVIK_SOURCE_DIR + "/tests/json/oracle_docs.py 400 7";
  // The deleter closes the stream with pclose, which popen requires, even when an assertion leaves
  // the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe) << command;
  std::string all;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) all.append(buf, n);

  int documents = 0;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    // Also accepts a last line without a newline.
    const std::string_view line(all.data() + start, (end == std::string::npos ? all.size() : end) - start);
    start = end == std::string::npos ? all.size() : end + 1;
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string_view::npos);
    const std::string given = from_hex(line.substr(0, blank));
    const std::string want = from_hex(line.substr(blank + 1));
    auto value = parse_value(given);
    ASSERT_TRUE(value.ok()) << value.error() << "\n" << given;
    EXPECT_EQ(json_to_text(*value), want) << given;
    // And the compact text reads back to the same value.
    auto again = parse_value(want);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *value);
    ++documents;
  }
  // Without this count, a script that failed and printed nothing would pass.
  EXPECT_EQ(documents, 400);
}

}  // namespace
}  // namespace tarnvik::json
