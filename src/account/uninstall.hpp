// The uninstall clean-up that the installer asks for with
// "--delete-cloud-backup": deletes the user's cloud backup when the user
// enabled that. Runs before any window-system object exists.
#pragma once

#include "util/result.hpp"

namespace tarnvik::account {

Status delete_cloud_backup_on_uninstall();

}  // namespace tarnvik::account
