// Reading the interface's local storage from outside the web view, for the
// uninstall clean-up. WebKitGTK keeps an origin's local storage in one SQLite
// database (table ItemTable: key text, value UTF-16LE bytes) under the web
// view's data folder, which the desktop host puts at <app folder>/webview/data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::account {

// The database of the interface's origin (app://localhost).
std::filesystem::path local_storage_database(const std::filesystem::path& app_folder);

// The key's value as UTF-8 text. An empty value counts as none.
// Errors: "LocalStorage leveldb directory not found" (no database),
// "Failed to read leveldb dir: " and the cause (unreadable), "Key '", the key
// and "' not found in leveldb".
Result<std::string> read_local_storage_key(const std::filesystem::path& database, std::string_view key);

}  // namespace tarnvik::account
