#include "local_pty/local_pty_manager.hpp"

namespace tarnvik::local_pty {

LocalPtyManager::LocalPtyManager(app::AppHandle app)
    : app_(std::move(app)), sessions_(std::make_shared<SessionTable>()) {}

LocalPtyManager LocalPtyManager::create(app::AppHandle app) { return LocalPtyManager(std::move(app)); }

}  // namespace tarnvik::local_pty
