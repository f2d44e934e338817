/*
 * Looks up one key in the web view's SQLite local storage and returns its value as UTF-8.
 * local_storage_database builds the path; read_local_storage_key opens that file read-only, runs a
 * single bound query and hands the stored bytes to utf16le_to_utf8. Failures come back as error
 * texts, and the SQLite handles are released on every return path.
 */
#include "account/local_storage.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <system_error>

#include "util/utf8.hpp"

namespace tarnvik::account {

namespace {

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
// sqlite3_close refuses to close a connection with unfinalized statements. The statement's owner
// must therefore be declared after the connection's, so that it is destroyed first.
struct StmtFinalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// UTF-16LE (the web view's value form) to UTF-8; unpaired surrogates and a
// trailing odd byte become U+FFFD.
std::string utf16le_to_utf8(const unsigned char* bytes, std::size_t size) {
  std::string out;
  auto put = [&out](char32_t cp) { util::append_utf8(out, static_cast<std::uint32_t>(cp)); };
  std::size_t i = 0;
  // Reads two bytes, low byte first; callers must have checked that at + 1 is below size.
  auto unit = [&](std::size_t at) { return static_cast<char32_t>(bytes[at] | (bytes[at + 1] << 8)); };
  while (i + 1 < size) {
    const char32_t u = unit(i);
    i += 2;
    // A pair is joined only if a full low surrogate follows: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. Otherwise just the first unit is consumed, and the next is decoded on its
    // own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < size && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (unit(i) - 0xDC00));
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  if (i < size) put(0xFFFD);
  return out;
}

}  // namespace

std::filesystem::path local_storage_database(const std::filesystem::path& app_folder) {
  return app_folder / "webview" / "data" / "localstorage" / "app_localhost_0.localstorage";
}

Result<std::string> read_local_storage_key(const std::filesystem::path& database, std::string_view key) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database, ec))
    return fail("LocalStorage leveldb directory not found");
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Owned before the result is checked, because SQLite usually hands out a connection even when
  // opening fails, and it must still be closed.
  std::unique_ptr<sqlite3, DbClose> db(raw);
  if (opened != SQLITE_OK) {
    return fail(std::string("Failed to read leveldb dir: ") +
                (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened)));
  }
  // Waits up to two seconds for a lock held by another connection before giving up.
  sqlite3_busy_timeout(db.get(), 2000);
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT value FROM ItemTable WHERE key = ?1", -1, &raw_stmt, nullptr) !=
      SQLITE_OK) {
    return fail(std::string("Failed to read leveldb dir: ") + sqlite3_errmsg(db.get()));
  }
  std::unique_ptr<sqlite3_stmt, StmtFinalize> stmt(raw_stmt);
  // The length is passed because a string_view need not end in a zero byte.
  sqlite3_bind_text(stmt.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int step = sqlite3_step(stmt.get());
  if (step == SQLITE_ROW) {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0));
    std::string value = bytes == nullptr ? std::string() : utf16le_to_utf8(bytes, size);
    // An empty value falls through to the same "not found" error as a missing row.
    if (!value.empty()) return value;
  } else if (step != SQLITE_DONE) {
    return fail(std::string("Failed to read leveldb dir: ") + sqlite3_errmsg(db.get()));
  }
  return fail("Key '" + std::string(key) + "' not found in leveldb");
}

}  // namespace tarnvik::account
