// port_forward_start: turns a saved rule into a running forward, or answers
// the first failure and leaves nothing behind.
#pragma once

#include "app/command.hpp"

namespace tarnvik::port_forward {

app::CommandResult port_forward_start(const app::CommandCall& call);

}  // namespace tarnvik::port_forward
