// A StorageManager over a fresh data folder, with known passwords, and small
// helpers to look at what it writes.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "storage/storage_manager.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace tarnvik::storage::testing {

// Sets up one manager on a throwaway folder and lets tests look beneath it. make() opens a further
// manager with the same app handle, user id and password, so what one wrote can be checked through
// another; file() names paths in the release folder that the free helpers read, overwrite or stat
// without going through a manager.
inline constexpr char kBackupPassword[] = "test-backup-password";

struct StorageFixture {
  explicit StorageFixture(std::string user_id = "0123456789abcdef0123456789abcdef")
      : user_id(std::move(user_id)) {}

  // Declaration order matters: app_folder needs dir, app needs app_folder, and manager, built
  // last, needs app and user_id.
  tarnvik::testing::TempDir dir;
  std::string user_id;
  std::filesystem::path app_folder = dir.path() / "com.qorv.tarnvik";
  command::AppHandle app{std::make_shared<tarnvik::testing::TestHost>(app_folder),
                         std::make_shared<command::Runtime>(1)};
  StorageManager manager = make();

  StorageManager make() const {
    auto m = StorageManager::create_with_backup_password(app, user_id, kBackupPassword);
    if (!m) std::abort();
    return std::move(*m);
  }
  std::filesystem::path data_dir() const { return app_folder / "release"; }
  std::filesystem::path file(const std::string& name) const { return data_dir() / name; }
};

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_all(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Gives 0 when stat fails; otherwise the mask drops the file type, so 0100600 becomes 0600.
inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace tarnvik::storage::testing
