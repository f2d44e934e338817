// What the file plugin may touch.
#include <gtest/gtest.h>

#include <fstream>

#include "host_core/path_guard.hpp"
#include "test_dir.hpp"

namespace {

using tarnvik::host::PathGuard;
namespace fs = std::filesystem;

TEST(PathGuard, PickedFilesAndTheAppFolderOnly) {
  TestDir dir;
  const fs::path app = dir.path / "app";
  const fs::path outside = dir.path / "outside";
  fs::create_directories(app / "sub");
  fs::create_directories(outside);
  std::ofstream(outside / "picked.txt") << "x";
  std::ofstream(outside / "other.txt") << "y";

  PathGuard guard({app});
  EXPECT_TRUE(guard.check((app / "settings.json").string()));
  // `new.txt` does not exist yet, so the guard has to accept a path that a later write will
  // create.
  EXPECT_TRUE(guard.check((app / "sub" / "new.txt").string()));
  EXPECT_TRUE(guard.check(app.string()));
  EXPECT_FALSE(guard.check("/etc/hostname"));
  EXPECT_FALSE(guard.check((outside / "picked.txt").string()));
  EXPECT_FALSE(guard.check("relative.txt"));
  EXPECT_FALSE(guard.check(""));

  // A pick admits that one file and not its folder: `picked.txt` was refused a few lines up, and
  // `other.txt` beside it stays refused.
  guard.allow_picked(outside / "picked.txt");
  EXPECT_TRUE(guard.check((outside / "picked.txt").string()));
  // `outside/sub` is never created, so this holds only if `sub/..` folds away without the folder
  // being there.
  EXPECT_TRUE(guard.check((outside / "sub" / ".." / "picked.txt").string()));
  EXPECT_FALSE(guard.check((outside / "other.txt").string()));

  auto refused = guard.check("/etc/hostname");
  EXPECT_NE(refused.error().find("/etc/hostname is not allowed"), std::string::npos);
}

TEST(PathGuard, NoWayOutThroughDotsOrLinks) {
  TestDir dir;
  const fs::path app = dir.path / "app";
  fs::create_directories(app);
  // The link's own path lies inside the app folder but its target lies outside, so comparing path
  // text alone would accept `etc-link/hostname`; the link has to be followed first.
  fs::create_symlink("/etc", app / "etc-link");
  PathGuard guard({app});
  EXPECT_FALSE(guard.check((app / ".." / ".." / "etc" / "hostname").string()));
  EXPECT_FALSE(guard.check((app / "etc-link" / "hostname").string()));
  // A sibling whose name starts like the app folder is not inside it.
  fs::create_directories(dir.path / "app2");
  EXPECT_FALSE(guard.check((dir.path / "app2" / "x").string()));
}

}  // namespace
