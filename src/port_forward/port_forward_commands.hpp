// The port_forward_ commands.
#pragma once

#include "app/dispatcher.hpp"

namespace tarnvik::port_forward {

void register_port_forward_commands(app::CommandTable& table);

}  // namespace tarnvik::port_forward
