// The SSH terminal session commands: ssh_connect and the SSH-only ones here,
// the others shared with local shells (terminal/session_commands.hpp).
#include "ssh/ssh_commands.hpp"

#include "command/dispatcher.hpp"
#include "command/state_registry.hpp"
#include "model/connection_json.hpp"
#include "ssh/ssh_manager.hpp"
#include "terminal/session_commands.hpp"

namespace tarnvik::ssh {

namespace {

using command::Args;
using command::CommandCall;
using command::CommandResult;
using ManagerSlot = command::Guarded<SshManager>;

// Registered as a waiting command because connect blocks until the shell runs or the attempt
// fails. Each missing dimension falls back separately: rows 50 without cols gives 80x50.
CommandResult ssh_connect(const CommandCall& call) {
  Args args(call);
  auto connection = args.read("connection", model::connection_from_json);
  auto cols = args.opt_u32("cols");
  auto rows = args.opt_u32("rows");
  auto manager = args.managed<ManagerSlot>("state");
  if (!args) return args.failure();
  // Connecting on a copy keeps the outer lock free while the host is awaited, so other session
  // commands can run meanwhile.
  auto id = manager->copy().connect(connection, cols.value_or(80), rows.value_or(24));
  if (!id) return id.failure();
  return command::json_string(*id);
}

// Null covers an unknown id, a probe that is still running and one that recognised nothing, so a
// caller cannot tell these apart.
CommandResult ssh_get_os_type(const CommandCall& call) {
  Args args(call);
  auto id = args.text("sessionId");
  auto manager = args.managed<ManagerSlot>("state");
  if (!args) return args.failure();
  auto os = manager->copy().get_os_type(id);
  return os ? command::json_string(*os) : command::json_null();
}

CommandResult ssh_list_sessions(const CommandCall& call) {
  Args args(call);
  auto manager = args.managed<ManagerSlot>("state");
  if (!args) return args.failure();
  return command::JsonText{model::session_info_list_to_json(manager->copy().list_sessions())};
}

}  // namespace

void register_ssh_session_commands(command::CommandTable& table) {
  // Waits up to 30 s for a host that does not answer.
  table.add_waiting("ssh_connect", ssh_connect);
  // SshTerminal supplies the "ssh" prefix and the not-found texts with which the shared code
  // serves send, resize and disconnect.
  terminal::register_session_commands<SshTerminal>(table);
  table.add_task("ssh_get_os_type", ssh_get_os_type);
  table.add_task("ssh_list_sessions", ssh_list_sessions);
}

}  // namespace tarnvik::ssh
