// The local shell commands: local_connect here, the others shared with SSH.
#include "local_pty/local_commands.hpp"

#include "command/state_registry.hpp"
#include "local_pty/local_pty_manager.hpp"
#include "terminal/session_commands.hpp"

namespace tarnvik::local_pty {

namespace {

// Reads every argument before the single check of args, so a failure there is returned before a
// shell is started.
command::CommandResult local_connect(const command::CommandCall& call) {
  command::Args args(call);
  auto cols = args.opt_u16("cols");
  auto rows = args.opt_u16("rows");
  auto manager = args.managed<command::Guarded<LocalPtyManager>>("state");
  if (!args) return args.failure();
  // A size left out falls back to 80 columns or 24 rows, each on its own.
  auto id = manager->copy().connect(cols.value_or(80), rows.value_or(24));
  if (!id) return id.failure();
  return command::json_string(*id);
}

}  // namespace

void register_local_commands(command::CommandTable& table) {
  table.add_task("local_connect", local_connect);
  // LocalTerminal carries the command prefix, manager type, size type and not-found texts that fit
  // the shared handlers to local shells.
  terminal::register_session_commands<LocalTerminal>(table);
}

}  // namespace tarnvik::local_pty
