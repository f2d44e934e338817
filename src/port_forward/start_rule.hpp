// port_forward_start: turns a saved rule into a running forward, or answers
// the first failure and leaves nothing behind.
#pragma once

#include "command/command.hpp"

namespace tarnvik::port_forward {

command::CommandResult port_forward_start(const command::CommandCall& call);

}  // namespace tarnvik::port_forward
