/*
 * Keeps each store as one JSON object in memory and turns it back into a file on demand.
 * `KvStores::open` checks the page's path, loads the file and caches the store, so later opens of
 * the same path see the same unsaved changes. `set`, `erase` and `clear` record changes in
 * `dirty_`, and `save` uses that flag to skip needless writes. `data_` stays an object throughout,
 * because `load` refuses other JSON and `clear` assigns a fresh one.
 */
#include "host_core/kv_store.hpp"

#include "platform/atomic_file.hpp"
#include "platform/data_dirs.hpp"

namespace tarnvik::host {

namespace fs = std::filesystem;

Result<KvStore> KvStore::load(fs::path file) {
  bool missing = false;
  auto text = platform::read_file(file, &missing);
  if (!text) {
    // The new store starts out not dirty, so a plain `save` creates no file until something is
    // set.
    if (missing) return KvStore(std::move(file), nlohmann::json::object());
    return fail("Failed to read store " + file.filename().string() + ": " + text.error());
  }
  // With exceptions off, bad JSON comes back as a discarded value.
  nlohmann::json data = nlohmann::json::parse(*text, nullptr, false);
  if (data.is_discarded() || !data.is_object()) {
    return fail("Failed to read store " + file.filename().string() + ": not a JSON object");
  }
  return KvStore(std::move(file), std::move(data));
}

std::optional<nlohmann::json> KvStore::get(const std::string& key) const {
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void KvStore::set(const std::string& key, nlohmann::json value) {
  data_[key] = std::move(value);
  dirty_ = true;
}

bool KvStore::erase(const std::string& key) {
  bool removed = data_.erase(key) > 0;
  // Erasing an absent key must not hide an earlier unsaved change.
  dirty_ = dirty_ || removed;
  return removed;
}

void KvStore::clear() {
  if (!data_.empty()) dirty_ = true;
  data_ = nlohmann::json::object();
}

std::vector<std::string> KvStore::keys() const {
  std::vector<std::string> out;
  for (const auto& item : data_.items()) out.push_back(item.key());
  return out;
}

nlohmann::json KvStore::values() const {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : data_.items()) out.push_back(item.value());
  return out;
}

nlohmann::json KvStore::entries() const {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : data_.items()) out.push_back(nlohmann::json::array({item.key(), item.value()}));
  return out;
}

Status KvStore::save(bool force) {
  if (!dirty_ && !force) return ok_status();
  if (auto dirs = platform::create_private_dirs(file_.parent_path()); !dirs) {
    return fail("Failed to save store " + file_.filename().string() + ": " + dirs.error());
  }
  // Replacing invalid UTF-8 keeps `dump` from throwing.
  std::string text = data_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto written = platform::write_file_atomic(file_, text, 0600); !written) {
    return fail("Failed to save store " + file_.filename().string() + ": " + written.error());
  }
  // Cleared only after the write, so a failed save is tried again next time.
  dirty_ = false;
  return ok_status();
}

Result<fs::path> store_file_path(const fs::path& folder, std::string_view path) {
  const std::string text(path);
  if (text.empty() || text.find('\0') != std::string::npos) return fail("Invalid store path: " + text);
  // Normalizing first lets `a/../b.json` pass as `b.json`, while `a/../../b.json` becomes
  // `../b.json` and is refused below.
  fs::path rel = fs::path(text).lexically_normal();
  if (rel.has_root_path() || rel.empty() || rel == ".") return fail("Invalid store path: " + text);
  for (const auto& part : rel) {
    if (part == "..") return fail("Invalid store path: " + text);
  }
  // `sub/` names a folder, not a file.
  if (!rel.has_filename()) return fail("Invalid store path: " + text);
  return folder / rel;
}

Result<KvStore*> KvStores::open(std::string_view path) {
  if (auto it = stores_.find(path); it != stores_.end()) return &it->second;
  if (!folder_) return fail("Failed to open store " + std::string(path) + ": " + folder_.error());
  auto file = store_file_path(*folder_, path);
  if (!file) return file.failure();
  auto store = KvStore::load(std::move(*file));
  if (!store) return store.failure();
  // Map nodes do not move, so the returned pointer outlives later opens but not a `reload` of its
  // path.
  auto [it, inserted] = stores_.emplace(std::string(path), std::move(*store));
  return &it->second;
}

Result<KvStore*> KvStores::reload(std::string_view path) {
  if (auto it = stores_.find(path); it != stores_.end()) stores_.erase(it);
  return open(path);
}

Status KvStores::save_all() {
  Status first;
  for (auto& [path, store] : stores_) {
    auto saved = store.save();
    // A later failure cannot replace the first one.
    if (!saved && first) first = saved;
  }
  return first;
}

}  // namespace tarnvik::host
