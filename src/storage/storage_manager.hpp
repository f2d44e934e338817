// StorageManager: the storage object of the encrypted files, made for the
// device user id (the password of those files).
//
// A plain value: the setup step registers one behind an outer lock, and each
// storage command copies it out and works on the copy.
#pragma once

#include <string>

#include "app/app_handle.hpp"
#include "util/result.hpp"

namespace tarnvik::storage {

class StorageManager {
 public:
  static Result<StorageManager> create(app::AppHandle app, std::string device_user_id);

  const app::AppHandle& app() const { return app_; }
  const std::string& device_user_id() const { return device_user_id_; }

 private:
  StorageManager(app::AppHandle app, std::string device_user_id);

  app::AppHandle app_;
  std::string device_user_id_;
};

}  // namespace tarnvik::storage
