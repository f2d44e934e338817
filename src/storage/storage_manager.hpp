// StorageManager: what the storage layer needs to protect the user's data.
//
// It holds the two passwords (the device user id, which protects the data
// files, and the backup password shared by every installation that restores
// the others' backups) and the two legacy keys derived from them, plus the
// handle through which the data folder is found.
//
// A plain value that never changes after construction: the setup step
// registers one behind an outer lock, and each storage command copies it out
// and does its file access and key derivation on the copy, outside the lock.
#pragma once

#include <optional>
#include <string>

#include "command/app_handle.hpp"
#include "storage/secret_key.hpp"
#include "util/result.hpp"

namespace tarnvik::storage {

class StorageManager {
 public:
  // The backup password comes from the build settings.
  static Result<StorageManager> create(command::AppHandle app, std::string device_user_id);

  // With the backup password given. Without a user id the backup password
  // takes its place. Error: "Key derivation failed: " + cause.
  static Result<StorageManager> create_with_backup_password(command::AppHandle app,
                                                            std::optional<std::string> user_id,
                                                            std::string backup_password);

  const command::AppHandle& app() const { return app_; }
  // The Argon2id password of the data files.
  const std::string& user_id() const { return user_id_; }
  const std::string& device_user_id() const { return user_id_; }
  // The Argon2id password of every backup.
  const std::string& default_user_id() const { return default_user_id_; }
  const Key32& legacy_key() const { return legacy_key_; }
  const Key32& legacy_default_key() const { return legacy_default_key_; }

 private:
  StorageManager(command::AppHandle app, std::string user_id, std::string default_user_id, Key32 legacy_key,
                 Key32 legacy_default_key);

  command::AppHandle app_;
  std::string user_id_;
  std::string default_user_id_;
  Key32 legacy_key_;
  Key32 legacy_default_key_;
};

}  // namespace tarnvik::storage
