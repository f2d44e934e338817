// The port_forward_ commands.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::port_forward {

void register_port_forward_commands(command::CommandTable& table);

}  // namespace tarnvik::port_forward
