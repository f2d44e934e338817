// The application shell's own commands: greet, get_device_user_id,
// get_oauth_client_config. All three run inline.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::app {

void register_shell_commands(command::CommandTable& table);

}  // namespace tarnvik::app
