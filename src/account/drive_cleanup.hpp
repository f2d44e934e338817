// Deleting the user's backup file from Google Drive at uninstall: every
// non-trashed file of the backup's name is deleted, one after the other,
// with a progress line before and after each delete. The first failing
// delete stops the run; files deleted before it stay deleted.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/google_endpoints.hpp"
#include "util/result.hpp"

namespace tarnvik::account {

// The Drive backup's file name: the e-mail's part before its first "@",
// reduced to ASCII letters, or "default", followed by ".json".
std::string drive_backup_file_name(std::string_view email);

struct DriveCalls {
  std::string files_url{kDriveFilesEndpoint};
  // The uninstaller waits on this program: a silent server must not hold it.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

using PrintLine = std::function<void(std::string_view)>;

Status delete_drive_backup(std::string_view access_token, std::string_view file_name, const PrintLine& print,
                           const DriveCalls& calls = {});

}  // namespace tarnvik::account
