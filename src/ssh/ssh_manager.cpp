#include "ssh/ssh_manager.hpp"

namespace tarnvik::ssh {

SshManager::SshManager(app::AppHandle app)
    : app_(std::move(app)),
      sessions_(std::make_shared<SessionTable>()),
      os_types_(std::make_shared<OsTable>()) {}

SshManager SshManager::create(app::AppHandle app) { return SshManager(std::move(app)); }

}  // namespace tarnvik::ssh
