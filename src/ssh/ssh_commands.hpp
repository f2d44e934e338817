// The ssh_ commands of the command table.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::ssh {

// Every ssh_ command: ssh_test_connection and ssh_forget_host_key here, and
// the terminal session's (register_ssh_session_commands).
void register_ssh_commands(command::CommandTable& table);

// ssh_connect, ssh_send_data, ssh_resize_pty, ssh_disconnect,
// ssh_get_os_type, ssh_list_sessions (ssh_session_commands.cpp).
void register_ssh_session_commands(command::CommandTable& table);

}  // namespace tarnvik::ssh
