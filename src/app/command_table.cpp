// Every command this build carries. Each subsystem registers its own.
#include "account/account_commands.hpp"
#include "ai/ai_commands.hpp"
#include "app/command_table.hpp"
#include "app/shell_commands.hpp"
#include "storage/storage_commands.hpp"
#include "local_pty/local_commands.hpp"
#include "port_forward/port_forward_commands.hpp"
#include "ppk/ppk_commands.hpp"
#include "ssh/ssh_commands.hpp"

namespace tarnvik::app {

// Passes one table through each subsystem's register function, so a new subsystem's commands can
// be reached only once its call is added here. run() moves the result into a shared const table,
// so registration is over when this returns.
command::CommandTable build_command_table() {
  command::CommandTable table;
  register_shell_commands(table);
  storage::register_storage_commands(table);
  port_forward::register_port_forward_commands(table);
  ppk::register_ppk_commands(table);
  ssh::register_ssh_commands(table);
  local_pty::register_local_commands(table);
  ai::register_ai_commands(table);
  account::register_account_commands(table);
  return table;
}

}  // namespace tarnvik::app
