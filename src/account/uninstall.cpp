/*
 * Deletes the user's Drive backup during an uninstall, provided the settings ask for it.
 * run_uninstall_cleanup reads settings.json first, because that file holds the switch as well as
 * the first candidates for the access token and the e-mail. It then settles on one token, derives
 * the backup's file name from the e-mail and hands both to delete_drive_backup. A switched-off
 * setting, or a token that is empty or marks a signed-out user, ends in success with a printed
 * line; unreadable settings end in failure. token_file_access_token is the last resort for a token
 * and may ask Google for a new one.
 */
#include "account/uninstall.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "account/local_storage.hpp"
#include "command/app_handle.hpp"
#include "command/data_dir.hpp"
#include "config/app_config.hpp"
#include "json/value_parse.hpp"
#include "platform/data_dirs.hpp"
#include "storage/record_files.hpp"
#include "storage/storage_manager.hpp"

namespace tarnvik::account {

namespace {

Result<nlohmann::json> read_settings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(std::string("Settings file not found: ") + std::strerror(errno));
  std::ostringstream text;
  // For an empty file this sets the failbit on `text`, not on `in`, so the empty string goes on to
  // the parser, which decides what to make of it.
  text << in.rdbuf();
  if (in.bad()) return fail(std::string("Settings file not found: ") + std::strerror(errno));
  auto parsed = json::parse_value(text.str());
  if (!parsed) return fail("Failed to parse settings: " + parsed.error());
  return parsed;
}

// Null stands for a non-object, a missing key and a value of another type alike, so callers need
// one test. The pointer leads into `object` and holds only while that value lives unchanged.
const nlohmann::json* text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

// An empty result means that no address was found; no failure is reported.
std::string backup_email(const nlohmann::json& settings, const std::filesystem::path& database) {
  std::optional<std::string> candidate;
  if (const auto* email = text_member(settings, "email")) {
    candidate = email->get<std::string>();
  } else if (auto stored = read_local_storage_key(database, "email")) {
    candidate = *stored;
  }
  // A candidate without '@', such as "guest", is passed over in favour of the "user" profile. A
  // string in the settings keeps the stored "email" from being looked up, even when it is then
  // rejected here.
  if (candidate && candidate->find('@') != std::string::npos) return *candidate;
  auto user = read_local_storage_key(database, "user");
  if (!user) return {};
  auto profile = json::parse_value(*user);
  if (!profile) return {};
  const auto* email = text_member(*profile, "email");
  return email ? email->get<std::string>() : std::string();
}

// A host for reading the token file outside the desktop program: the data
// folder and the system's machine id, no events.
class FolderHost final : public command::AppHost {
 public:
  explicit FolderHost(std::filesystem::path folder) : folder_(std::move(folder)) {}
  void emit(std::string_view, std::string) override {}
  Result<std::filesystem::path> app_data_folder() const override { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Every failure, from missing credentials to an answer without a usable token, becomes nullopt, so
// that the caller can fall back on the token it already has.
std::optional<std::string> refreshed(const std::string& refresh_token, const GoogleCalls& google) {
  auto config = config::get_oauth_credentials();
  if (!config) return std::nullopt;
  auto answer = refresh_oauth_token(*config, refresh_token, google);
  if (!answer) return std::nullopt;
  const auto* access = text_member(*answer, "access_token");
  if (!access || access->get<std::string>().empty()) return std::nullopt;
  return access->get<std::string>();
}

}  // namespace

std::optional<std::string> token_file_access_token(const std::filesystem::path& app_folder,
                                                   const GoogleCalls& google) {
  command::AppHandle app(std::make_shared<FolderHost>(app_folder), std::make_shared<command::Runtime>(1));
  auto device_id = command::load_or_create_device_id(app);
  // A failed device id is carried over into `manager`, so the single test below covers both steps.
  auto manager = device_id ? storage::StorageManager::create(app, std::move(*device_id))
                           : Result<storage::StorageManager>(device_id.failure());
  std::optional<nlohmann::json> record;
  if (manager) {
    // The record is moved out to a variable that outlives the manager, since it is still needed
    // after the app handle is closed. A failed load just leaves it unset.
    if (auto loaded = storage::load_tokens(*manager)) record = std::move(*loaded);
  }
  app.close();
  if (!record || !record->is_object()) return std::nullopt;

  std::string access;
  if (const auto* a = text_member(*record, "accessToken")) access = a->get<std::string>();
  std::string refresh;
  if (const auto* r = text_member(*record, "refreshToken")) refresh = r->get<std::string>();
  const auto expires = record->find("expiresAt");
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // expiresAt counts milliseconds since the epoch. With now_ms at 1,000,000 it must exceed
  // 1,060,000 to count as fresh; a missing or non-numeric value counts as expired.
  const bool fresh = expires != record->end() && expires->is_number() &&
                     expires->get<double>() > static_cast<double>(now_ms + 60000);
  if (!access.empty() && fresh) return access;
  if (!refresh.empty()) {
    if (auto renewed = refreshed(refresh, google)) return renewed;
  }
  // An expired token is still tried: Drive's answer then says what is wrong.
  if (!access.empty()) return access;
  return std::nullopt;
}

Status run_uninstall_cleanup(const UninstallContext& context) {
  auto settings = read_settings(context.app_folder / "settings.json");
  if (!settings) return settings.failure();
  // Only the JSON boolean true enables the deletion; 1 or "true" does not. The two tests before
  // the lookup matter, as operator[] on a non-const value would insert a missing key and throw on
  // most non-object values.
  const bool enabled = settings->is_object() && settings->contains("deleteCloudBackupOnUninstall") &&
                       (*settings)["deleteCloudBackupOnUninstall"] == true;
  if (!enabled) {
    context.print("deleteCloudBackupOnUninstall is not enabled, skipping.");
    return {};
  }

  const auto database = local_storage_database(context.app_folder);
  std::string token;
  // The first source that yields a string decides, even if the string is empty; later sources are
  // not consulted then.
  if (const auto* in_settings = text_member(*settings, "accessToken")) {
    token = in_settings->get<std::string>();
  } else if (auto stored = read_local_storage_key(database, "accessToken")) {
    token = *stored;
  } else if (auto from_file = token_file_access_token(context.app_folder, context.google)) {
    token = *from_file;
  } else {
    // The token file reports no cause, only absence, so the error handed back is the one from
    // local storage.
    return stored.failure();
  }
  if (token.empty() || token == kSignedOutToken) {
    context.print("No valid Google Drive access token found, skipping cloud backup deletion.");
    return {};
  }

  const std::string file_name = drive_backup_file_name(backup_email(*settings, database));
  context.print("Deleting cloud backup '" + file_name + "' from Google Drive...");
  return delete_drive_backup(token, file_name, context.print, context.drive);
}

Status delete_cloud_backup_on_uninstall() {
  auto folder = platform::app_data_folder(command::kAppIdentifier);
  if (!folder) return fail("Cannot find data dir");
  UninstallContext context;
  context.app_folder = *folder;
  // The line is written by its length because a string_view need not end in a zero byte. The flush
  // passes each line on at once, even when stdout is a pipe.
  context.print = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  return run_uninstall_cleanup(context);
}

}  // namespace tarnvik::account
