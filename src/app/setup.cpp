#include "app/setup.hpp"

#include "command/data_dir.hpp"
#include "command/fatal.hpp"
#include "config/app_config.hpp"
#include "local_pty/local_pty_manager.hpp"
#include "platform/atomic_file.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "ssh/ssh_manager.hpp"
#include "storage/storage_manager.hpp"
#include "terminal/output_credit.hpp"

namespace tarnvik::app {

Status setup_app(const command::AppHandle& app) {
  auto config = config::get_oauth_credentials();
  if (!config) return fail("Failed to initialize app config: " + config.error());
  command::StateRegistry& registry = app.state();
  registry.manage(std::make_shared<config::AppConfig>(std::move(*config)));

  // Before the terminal managers: the host grants into it from the start.
  registry.manage(std::make_shared<terminal::OutputCredit>());
  registry.manage(std::make_shared<command::Guarded<ssh::SshManager>>(ssh::SshManager::create(app)));
  registry.manage(std::make_shared<command::Guarded<local_pty::LocalPtyManager>>(
      local_pty::LocalPtyManager::create(app)));
  registry.manage(port_forward::PortForwardManager::create(app));

  // A write cut short by a crash leaves its temporary file beside the
  // target; the data folder and the store files' folder above it are ours.
  if (auto dir = command::app_data_dir(app)) {
    platform::remove_atomic_temp_files(*dir);
    platform::remove_atomic_temp_files(dir->parent_path());
  }

  auto device_id = command::load_or_create_device_id(app);
  if (!device_id) command::fatal_stop(device_id.error());
  auto storage = storage::StorageManager::create(app, std::move(*device_id));
  if (!storage) command::fatal_stop("Failed to initialize storage manager: " + storage.error());
  registry.manage(std::make_shared<command::Guarded<storage::StorageManager>>(std::move(*storage)));
  return ok_status();
}

}  // namespace tarnvik::app
