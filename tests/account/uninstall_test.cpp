// The uninstall clean-up: the backup's file name, reading the web view's
// local storage, and the real executable's "--delete-cloud-backup" against
// the fake Drive in a namespace of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "account/drive_cleanup.hpp"
#include "account/local_storage.hpp"
#include "netns.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik::account {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Only ASCII letters before the first "@" survive, and "default" stands in when none are left.
// "Ann-Marie@x@y" shows that the first "@" decides, as cutting at the last would give "AnnMariex".
// Without an "@" the whole text is used, and both UTF-8 bytes of "ö" are dropped.
TEST(DriveBackupFileName, LettersOfTheAddressBeforeItsAt) {
  const std::pair<const char*, const char*> cases[] = {
      {"john.doe99@example.com", "johndoe.json"}, {"x@example.com", "x.json"},
      {"12345@example.com", "default.json"},      {"", "default.json"},
      {"Ann-Marie@x@y", "AnnMarie.json"},         {"no-at-sign", "noatsign.json"},
      {"j\xC3\xB6rg@example.com", "jrg.json"},
  };
  for (const auto& [email, name] : cases) EXPECT_EQ(drive_backup_file_name(email), name) << email;
}

// A local-storage database as WebKitGTK writes it: values as UTF-16LE blobs.
void write_local_storage(const fs::path& db_path,
                         const std::vector<std::pair<std::string, std::u16string>>& items) {
  // SQLite creates the database file but not the folders above it.
  fs::create_directories(db_path.parent_path());
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON "
                   "CONFLICT FAIL)",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  for (const auto& [key, value] : items) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &stmt, nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on the
    // buffer's lifetime.
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string bytes;
    // Writes each code unit low byte first: U+00F6 becomes F6 00, and U+1F600, the pair D83D DE00,
    // becomes 3D D8 00 DE. Units are not checked as pairs, so a lone surrogate reaches the
    // database unchanged.
    for (char16_t u : value) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    // For an empty value the data pointer is still not null, so a zero-length blob is bound. A
    // null pointer would bind NULL, which the column refuses.
    sqlite3_bind_blob(stmt, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    // Must come before the close, because sqlite3_close refuses while a statement is still open.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

TEST(LocalStorage, ReadsTheWebViewsValuesAsText) {
  testing::TempDir dir;
  const fs::path db = local_storage_database(dir.path());
  // Runs before the database is written, since the error for a missing database can only be seen
  // now.
  auto missing = read_local_storage_key(db, "user");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "LocalStorage leveldb directory not found");

  write_local_storage(db, {{"user", u"{\"email\":\"j\u00f6rg@example.com\"}"},
                           {"emoji", u"\U0001F600!"},
                           {"broken", std::u16string(1, char16_t(0xD800)) + u"x"},
                           {"empty", u""}});
  EXPECT_EQ(*read_local_storage_key(db, "user"), "{\"email\":\"j\xC3\xB6rg@example.com\"}");
  EXPECT_EQ(*read_local_storage_key(db, "emoji"), "\xF0\x9F\x98\x80!");
  // The unpaired surrogate is read as U+FFFD, the bytes EF BF BD, and the "x" after it is kept.
  EXPECT_EQ(*read_local_storage_key(db, "broken"), "\xEF\xBF\xBDx");
  // A stored but empty value is reported just like a missing key, and "use" shows that the
  // beginning of "user" is not enough to match.
  for (const char* key : {"empty", "accessToken", "use"}) {
    auto none = read_local_storage_key(db, key);
    ASSERT_FALSE(none) << key;
    EXPECT_EQ(none.error(), std::string("Key '") + key + "' not found in leveldb");
  }
}

// Gives each test its own data folder, in which settings, local storage and the token file are
// laid out before the executable runs against the fake servers. The helpers write to the folder
// the executable reads, so they must be called before run_exe.
class UninstallCleanup : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so the tests need no checks of their own.
  void SetUp() override {
#ifndef TARNVIK_EXE_PATH
    GTEST_SKIP() << "this build has no desktop executable";
#else
    if (!testing::can_make_namespaces()) GTEST_SKIP() << "needs root for its own network namespace";
#endif
    fs::create_directories(app_folder());
  }

  fs::path app_folder() const { return dir_.path() / "data" / "com.qorv.tarnvik"; }
  // Replaces any earlier settings. The temporary stream is closed at the end of the statement, so
  // the file is complete before the executable starts.
  void settings(const json& value) { std::ofstream(app_folder() / "settings.json") << value.dump(); }

  // Takes the script for the fake servers by value and adds the client id to the copy. An empty
  // script arrives as null and becomes an object with that first assignment.
  testing::NetnsRun run_exe(json fake) {
    fake["client_id"] = testing::kTestClientId;
#ifdef TARNVIK_EXE_PATH
    return testing::run_in_netns(dir_.path(), "tarnvik.example", fake,
                                 {TARNVIK_EXE_PATH, "--delete-cloud-backup"});
#else
    // Only there so that the fixture compiles without the executable; SetUp has then already
    // skipped the test.
    return {};
#endif
  }

  // Keeps only the Drive calls, so that a token refresh in the same run does not disturb the
  // counts.
  std::vector<json> drive_requests(const testing::NetnsRun& run) {
    std::vector<json> out;
    for (const auto& r : run.requests) {
      if (r["path"].get<std::string>().rfind("/drive/", 0) == 0) out.push_back(r);
    }
    return out;
  }

  // Saves a token record the way the interface does, through the real command.
  void save_tokens(const json& record) {
    testing::ProcessOptions options;
    options.args = {"storage_save_tokens", json{{"tokens", record}}.dump()};
    // Points the command at the same data folder, so the record lands where the executable later
    // looks for it.
    options.env = testing::base_env(dir_.path() / "data");
    options.env["GOOGLE_CLIENT_ID_DESKTOP"] = testing::kTestClientId;
    options.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = testing::kTestClientSecret;
    options.cwd = dir_.path();
    auto saved = testing::run_process(TARNVIK_INVOKE_PATH, options);
    // The whole output is compared, so any error answer fails here. The ASSERT ends this helper
    // only, not the test that called it.
    ASSERT_EQ(saved.out, "{\"ok\":null}\n") << saved.err;
  }

  testing::TempDir dir_;
};

TEST_F(UninstallCleanup, EachEndingPrintsItsLineAndExitCode) {
  struct Case {
    const char* name;
    json settings;  // null: no settings file
    int exit_code;
    std::string out;
    std::string err;
  };
  // The setting must be the boolean true; the text "true" counts as off. Finding no token source
  // at all is an error with exit code 1, while an empty or placeholder token is an ordinary skip
  // with exit code 0.
  const Case cases[] = {
      {"no settings", nullptr, 1, "",
       "Failed to delete cloud backup: Settings file not found: No such file or directory\n"},
      {"setting as text",
       {{"deleteCloudBackupOnUninstall", "true"}, {"accessToken", "t"}},
       0,
       "deleteCloudBackupOnUninstall is not enabled, skipping.\n",
       ""},
      {"setting absent", json::object(), 0, "deleteCloudBackupOnUninstall is not enabled, skipping.\n", ""},
      {"no token anywhere",
       {{"deleteCloudBackupOnUninstall", true}},
       1,
       "",
       "Failed to delete cloud backup: LocalStorage leveldb directory not found\n"},
      {"signed-out placeholder",
       {{"deleteCloudBackupOnUninstall", true}, {"accessToken", "zyzq_rjumfo_dzbar"}},
       0,
       "No valid Google Drive access token found, skipping cloud backup deletion.\n",
       ""},
      {"empty token",
       {{"deleteCloudBackupOnUninstall", true}, {"accessToken", ""}},
       0,
       "No valid Google Drive access token found, skipping cloud backup deletion.\n",
       ""},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so the previous settings must go or a case without a file would
    // read them. Removing a file that does not exist is no error.
    fs::remove(app_folder() / "settings.json");
    if (!c.settings.is_null()) settings(c.settings);
    auto run = run_exe({});
    EXPECT_EQ(run.process.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(run.process.out, c.out) << c.name;
    EXPECT_EQ(run.process.err, c.err) << c.name;
    // Whatever the exit code, none of these endings may contact Drive.
    EXPECT_TRUE(drive_requests(run).empty()) << c.name;
  }
  // Written directly because the settings helper can only produce valid JSON.
  std::ofstream(app_folder() / "settings.json") << "{not json";
  auto bad = run_exe({});
  EXPECT_EQ(bad.process.exit_code, 1);
  EXPECT_EQ(bad.process.err.rfind("Failed to delete cloud backup: Failed to parse settings: ", 0), 0u)
      << bad.process.err;
}

TEST_F(UninstallCleanup, DeletesEveryFileOfTheBackupsName) {
  // The token from local storage, the e-mail from its "user" profile.
  settings({{"deleteCloudBackupOnUninstall", true}});
  // The settings hold nothing but the switch, so both the token and the address must come from
  // here.
  write_local_storage(local_storage_database(app_folder()),
                      {{"accessToken", u"ya29.local"}, {"user", u"{\"email\":\"john.doe99@example.com\"}"}});
  auto run =
      run_exe({{"drive_token", "ya29.local"}, {"drive_name", "johndoe.json"}, {"drive_files", {"f1", "f2"}}});
  EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
  EXPECT_EQ(run.process.out,
            "Deleting cloud backup 'johndoe.json' from Google Drive...\n"
            "Deleting Drive file: f1\nSuccessfully deleted Drive file: f1\n"
            "Deleting Drive file: f2\nSuccessfully deleted Drive file: f2\n");
  const auto calls = drive_requests(run);
  // One list call and one delete for each of the two files; the indexes below rely on this count.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["method"], "GET");
  // Decoded, the query reads: name = 'johndoe.json' and trashed = false. Blanks and "=" are
  // encoded, while the quotes, and the parentheses and comma of the fields part, go out as they
  // are.
  EXPECT_EQ(
      calls[0]["path"],
      "/drive/v3/files?q=name%20%3D%20'johndoe.json'%20and%20trashed%20%3D%20false&fields=files(id,name)");
  EXPECT_EQ(calls[1]["method"], "DELETE");
  EXPECT_EQ(calls[1]["path"], "/drive/v3/files/f1");
  EXPECT_EQ(calls[2]["path"], "/drive/v3/files/f2");
  for (const auto& c : calls) EXPECT_EQ(testing::header_of(c, "Authorization"), "Bearer ya29.local");
}

TEST_F(UninstallCleanup, AFailingDeleteStopsWithItsLine) {
  settings({{"deleteCloudBackupOnUninstall", true}, {"accessToken", "ya29.s"}, {"email", "x@example.com"}});
  auto run = run_exe(
      {{"drive_token", "ya29.s"}, {"drive_files", {"f1", "f2"}}, {"drive_delete_fail", {{"f1", 403}}}});
  EXPECT_EQ(run.process.exit_code, 1);
  // The line announcing f1 comes before the attempt, so it is printed although the delete fails;
  // no success line follows.
  EXPECT_EQ(run.process.out,
            "Deleting cloud backup 'x.json' from Google Drive...\nDeleting Drive file: f1\n");
  EXPECT_EQ(
      run.process.err,
      "Failed to delete cloud backup: Drive delete failed: 403 Forbidden {\"error\": \"delete refused\"}\n");
  // The two are the list and the delete of f1.
  EXPECT_EQ(drive_requests(run).size(), 2u) << "the second file is not attempted";

  // A list the server refuses, and a token Drive does not accept.
  auto refused = run_exe({{"drive_token", "ya29.s"}, {"drive_list_status", 500}});
  EXPECT_EQ(refused.process.err,
            "Failed to delete cloud backup: Drive list failed: 500 Internal Server Error {\"error\": \"list "
            "refused\"}\n");
  // The settings still hold "ya29.s", so a fake Drive that expects "other" answers 401.
  auto unknown = run_exe({{"drive_token", "other"}});
  EXPECT_EQ(unknown.process.exit_code, 1);
  EXPECT_EQ(
      unknown.process.err.rfind("Failed to delete cloud backup: Drive list failed: 401 Unauthorized ", 0), 0u)
      << unknown.process.err;
}

TEST_F(UninstallCleanup, WithoutOtherSourcesTheTokenFileIsUsedAndRefreshedWhenExpired) {
  settings({{"deleteCloudBackupOnUninstall", true}});
  // Expiry times are in milliseconds: 4102444800000 / 1000 is 4102444800 seconds after 1970, the
  // first moment of 2100 in UTC.
  const double far = 4102444800000.0;  // 2100
  save_tokens({{"accessToken", "ya29.stored"},
               {"refreshToken", "1//r"},
               {"expiresAt", far},
               {"bridgeToken", nullptr}});
  // An empty list of files is a success that prints only the opening line. With no address in any
  // source, the name falls back to 'default.json'.
  auto fresh = run_exe({{"drive_token", "ya29.stored"}, {"drive_files", json::array()}});
  EXPECT_EQ(fresh.process.exit_code, 0) << fresh.process.err;
  EXPECT_EQ(fresh.process.out, "Deleting cloud backup 'default.json' from Google Drive...\n");
  ASSERT_EQ(drive_requests(fresh).size(), 1u);

  // Replaces the record with one that expired a second after the start of 1970, which forces a
  // refresh. As the fake Drive now expects "ya29.refreshed", the deletion can succeed only if the
  // new token is the one sent.
  save_tokens(
      {{"accessToken", "ya29.old"}, {"refreshToken", "1//r"}, {"expiresAt", 1000}, {"bridgeToken", nullptr}});
  // The fake token endpoint answers every refresh with "ya29.refreshed".
  auto expired = run_exe({{"drive_token", "ya29.refreshed"}, {"drive_files", {"f9"}}});
  EXPECT_EQ(expired.process.exit_code, 0) << expired.process.err;
  EXPECT_EQ(expired.process.out,
            "Deleting cloud backup 'default.json' from Google Drive...\n"
            "Deleting Drive file: f9\nSuccessfully deleted Drive file: f9\n");
}

}  // namespace
}  // namespace tarnvik::account
