// Every command this build carries. Each subsystem registers its own.
#include "app/dispatcher.hpp"
#include "app/shell_commands.hpp"

namespace tarnvik::app {

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  return table;
}

}  // namespace tarnvik::app
