// The table of every command this build carries: each subsystem's
// registration, called once at start-up.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::app {

command::CommandTable build_command_table();

}  // namespace tarnvik::app
