// The updater: this build's feed and verification key, checked and
// installed on the runtime's threads (see host_core/update/).
#include "host/plugins/plugins.hpp"
#include "host_core/update/update_plugin.hpp"

namespace tarnvik::host {

std::unique_ptr<Plugin> make_updater_plugin(Shell& shell) {
  return update::make_update_plugin(update::product_settings(), shell.app().executor());
}

}  // namespace tarnvik::host
