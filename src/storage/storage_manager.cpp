/*
 * Both factories meet in one path: create() supplies the build's backup password and forwards to
 * create_with_backup_password(), which derives the two legacy keys and only then calls the private
 * constructor. A failed derivation returns early, so no manager exists with a key missing.
 */
#include "storage/storage_manager.hpp"

#include "storage/key_derivation.hpp"
#include "tarnvik/build_settings.hpp"

namespace tarnvik::storage {

StorageManager::StorageManager(command::AppHandle app, std::string user_id, std::string default_user_id,
                               Key32 legacy_key, Key32 legacy_default_key)
    : app_(std::move(app)),
      user_id_(std::move(user_id)),
      default_user_id_(std::move(default_user_id)),
      legacy_key_(legacy_key),
      legacy_default_key_(legacy_default_key) {}

Result<StorageManager> StorageManager::create(command::AppHandle app, std::string device_user_id) {
  return create_with_backup_password(std::move(app), std::move(device_user_id),
                                     build_settings::kBackupPassword);
}

Result<StorageManager> StorageManager::create_with_backup_password(command::AppHandle app,
                                                                   std::optional<std::string> user_id,
                                                                   std::string backup_password) {
  // Without a user id the backup password is copied, not moved, because the second derivation and
  // the constructor still need it. Both legacy keys then come from the same input.
  std::string uid = user_id ? std::move(*user_id) : backup_password;
  auto legacy = derive_legacy_key(uid);
  if (!legacy) return legacy.failure();
  auto legacy_default = derive_legacy_key(backup_password);
  if (!legacy_default) return legacy_default.failure();
  return StorageManager(std::move(app), std::move(uid), std::move(backup_password), *legacy, *legacy_default);
}

}  // namespace tarnvik::storage
