// The local_ commands of the command table.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::local_pty {

// local_connect, local_send_data, local_resize_pty, local_disconnect.
void register_local_commands(command::CommandTable& table);

}  // namespace tarnvik::local_pty
