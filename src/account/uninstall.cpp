#include "account/uninstall.hpp"

namespace tarnvik::account {

Status delete_cloud_backup_on_uninstall() {
  // The Google Drive clean-up is not part of this build yet. Report that
  // plainly: the installer must never be told a backup was deleted when it
  // was not.
  return fail("uninstall clean-up is not available in this build");
}

}  // namespace tarnvik::account
