// Which files the page may read and write through the file plugin: those the
// user picked in a dialog during this run, and anything at or below the
// app's own folders. Paths are compared after resolving symlinks and "..",
// so neither leads out of an allowed place.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnvik::host {

class PathGuard {
 public:
  explicit PathGuard(std::vector<std::filesystem::path> folders = {});

  // A path the user chose in a dialog.
  void allow_picked(const std::filesystem::path& path);
  // The resolved path when access is allowed; otherwise the refusal.
  Result<std::filesystem::path> check(std::string_view path) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> folders_;
  std::set<std::filesystem::path> picked_;
};

}  // namespace tarnvik::host
