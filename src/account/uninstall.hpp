// The uninstall clean-up that the installer asks for with
// "--delete-cloud-backup": deletes the user's cloud backup from Google Drive
// when the user enabled that in the settings. Runs before any window-system
// object exists and prints its progress lines on stdout.
//
// The access token is taken from the settings, else from the interface's
// local storage, else from the token file (refreshed when it has expired);
// the e-mail that names the backup file from the settings, else from local
// storage ("email", then the "user" profile).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "account/drive_cleanup.hpp"
#include "account/token_exchange.hpp"
#include "util/result.hpp"

namespace tarnvik::account {

inline constexpr std::string_view kSignedOutToken = "zyzq_rjumfo_dzbar";

struct UninstallContext {
  std::filesystem::path app_folder;  // the interface's store files lie here
  PrintLine print;
  DriveCalls drive;
  GoogleCalls google;  // the refresh of an expired stored token
};

Status run_uninstall_cleanup(const UninstallContext& context);

// The access token of the token file, refreshed when it expires within a
// minute and a refresh token is there; none when the file holds no token or
// cannot be read.
std::optional<std::string> token_file_access_token(const std::filesystem::path& app_folder,
                                                   const GoogleCalls& google);

// The entry of "--delete-cloud-backup": the user's folders, stdout.
Status delete_cloud_backup_on_uninstall();

}  // namespace tarnvik::account
