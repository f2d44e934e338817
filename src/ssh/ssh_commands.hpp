// The ssh_ commands of the command table.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::ssh {

// ssh_test_connection, ssh_forget_host_key (and, later, the terminal
// session commands).
void register_ssh_commands(command::CommandTable& table);

}  // namespace tarnvik::ssh
