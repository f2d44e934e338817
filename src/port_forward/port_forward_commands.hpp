// The port_forward_ commands: port_forward_start, port_forward_stop,
// port_forward_list_running and port_forward_list_starting.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::port_forward {

void register_port_forward_commands(command::CommandTable& table);

}  // namespace tarnvik::port_forward
