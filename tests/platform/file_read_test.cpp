// The checked whole-file reader that key files and the ".env" go through:
// each check turns away what it names, judged on the opened file, and a
// file is read whole whatever its size hint said.
#include "platform/file_read.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarnvik::platform {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path, const ReadChecks& checks) {
  auto file = FileReader::open(path, checks);
  if (!file) return "error: " + file.error();
  std::string text;
  if (auto read = read_to_end(*file, text); !read) return "error: " + read.error();
  return text;
}

TEST(FileReader, ChecksTurnAwayWhatTheyName) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "f";
  std::ofstream(file) << "12345678";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path shared = dir.path() / "shared";
  std::ofstream(shared) << "x";
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);

  ReadChecks regular;
  regular.regular_only = true;
  ReadChecks owned;
  owned.private_only = true;
  ReadChecks at_most_8;
  at_most_8.max_size = 8;
  ReadChecks at_most_7;
  at_most_7.max_size = 7;
  struct Case {
    fs::path path;
    ReadChecks checks;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {file, {}, "12345678"},
      {dir.path() / "missing", {}, "error: No such file or directory"},
      {dir.path(), regular, "error: not a regular file"},
      {file, regular, "12345678"},
      {shared, owned, "error: not private"},
      {shared, {}, "x"},
      {file, at_most_8, "12345678"},
      {file, at_most_7, "error: too large"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(read_whole(cases[i].path, cases[i].checks), cases[i].outcome) << "case " << i;
  }
}

TEST(FileReader, ReadsPastTheSizeHint) {
  // /proc files report size 0 and hold more; a file larger than the first
  // block grows the buffer.
  auto proc = FileReader::open("/proc/self/status");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->size_hint(), 0u);
  std::string status;
  ASSERT_TRUE(read_to_end(*proc, status));
  EXPECT_NE(status.find("Name:"), std::string::npos);

  testing::TempDir dir;
  const std::string big(3 * 4096 + 17, 'k');
  std::ofstream(dir.path() / "big") << big;
  EXPECT_EQ(read_whole(dir.path() / "big", {}), big);
}

TEST(PathKind, TellsFilesFoldersAndNothing) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "f") << "x";
  EXPECT_EQ(path_kind(dir.path() / "f"), PathKind::Regular);
  EXPECT_EQ(path_kind(dir.path()), PathKind::Other);
  EXPECT_EQ(path_kind(dir.path() / "missing"), PathKind::Missing);
  EXPECT_EQ(path_kind(dir.path() / "f" / "below"), PathKind::Missing);  // ENOTDIR
}

}  // namespace
}  // namespace tarnvik::platform
