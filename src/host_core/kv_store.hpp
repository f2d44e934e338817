// The key-value store files of the page ("settings.json", "custom-sync.json"):
// one JSON object per file in the app's data folder, changed in memory and
// written whole and atomically (mode 0600) on save.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace tarnvik::host {

class KvStore {
 public:
  // Reads the file; a missing file is an empty store. A file that is not a
  // JSON object is an error, so it is never overwritten with an empty store.
  static Result<KvStore> load(std::filesystem::path file);

  std::optional<nlohmann::json> get(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);
  bool has(const std::string& key) const { return data_.contains(key); }
  bool erase(const std::string& key);
  void clear();
  std::vector<std::string> keys() const;
  nlohmann::json values() const;
  nlohmann::json entries() const;  // [[key, value], ...]
  std::size_t length() const { return data_.size(); }

  bool dirty() const { return dirty_; }
  // Writes the file if it changed since the last save (or `force`); the
  // folder is created (0700) when missing. A failure keeps the old file.
  Status save(bool force = false);
  const std::filesystem::path& file() const { return file_; }

 private:
  KvStore(std::filesystem::path file, nlohmann::json data) : file_(std::move(file)), data_(std::move(data)) {}

  std::filesystem::path file_;
  nlohmann::json data_;
  bool dirty_ = false;
};

// A store path given by the page, below the app's folder: relative, without
// ".." and without a root. The error names the path.
Result<std::filesystem::path> store_file_path(const std::filesystem::path& folder, std::string_view path);

// The open stores, by path as the page names them.
class KvStores {
 public:
  explicit KvStores(Result<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  // The store for `path`, loaded from disk on first use.
  Result<KvStore*> open(std::string_view path);
  // Drops the in-memory state and reads the file again.
  Result<KvStore*> reload(std::string_view path);
  // Saves every changed store; the first error is returned, the others are
  // still attempted.
  Status save_all();

 private:
  Result<std::filesystem::path> folder_;
  std::map<std::string, KvStore, std::less<>> stores_;
};

}  // namespace tarnvik::host
