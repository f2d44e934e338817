#include "storage/storage_manager.hpp"

namespace tarnvik::storage {

StorageManager::StorageManager(app::AppHandle app, std::string device_user_id)
    : app_(std::move(app)), device_user_id_(std::move(device_user_id)) {}

Result<StorageManager> StorageManager::create(app::AppHandle app, std::string device_user_id) {
  return StorageManager(std::move(app), std::move(device_user_id));
}

}  // namespace tarnvik::storage
