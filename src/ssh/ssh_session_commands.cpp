// The SSH terminal session commands: argument reading and the manager call.
#include "command/dispatcher.hpp"
#include "command/state_registry.hpp"
#include "model/connection_json.hpp"
#include "ssh/ssh_manager.hpp"

namespace tarnvik::ssh {

namespace {

using command::CommandCall;
using command::CommandResult;

Result<SshManager> manager_of(const CommandCall& call) {
  auto guarded = call.managed<command::Guarded<SshManager>>("state");
  if (!guarded) return guarded.failure();
  return (*guarded)->copy();
}

CommandResult ssh_connect(const CommandCall& call) {
  auto connection = call.read("connection", model::connection_from_json);
  if (!connection) return connection.failure();
  auto cols = call.opt_u32("cols");
  if (!cols) return cols.failure();
  auto rows = call.opt_u32("rows");
  if (!rows) return rows.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  auto id = manager->connect(*connection, cols->value_or(80), rows->value_or(24));
  if (!id) return id.failure();
  return command::json_string(*id);
}

CommandResult ssh_send_data(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto data = call.text("data");
  if (!data) return data.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  if (auto sent = manager->send_data(*id, std::move(*data)); !sent) return sent.failure();
  return command::json_null();
}

CommandResult ssh_resize_pty(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto cols = call.u32("cols");
  if (!cols) return cols.failure();
  auto rows = call.u32("rows");
  if (!rows) return rows.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  if (auto resized = manager->resize(*id, *cols, *rows); !resized) return resized.failure();
  return command::json_null();
}

CommandResult ssh_disconnect(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  if (auto done = manager->disconnect(*id); !done) return done.failure();
  return command::json_null();
}

CommandResult ssh_get_os_type(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  auto os = manager->get_os_type(*id);
  return os ? command::json_string(*os) : command::json_null();
}

CommandResult ssh_list_sessions(const CommandCall& call) {
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  return command::JsonText{model::session_info_list_to_json(manager->list_sessions())};
}

}  // namespace

void register_ssh_session_commands(command::CommandTable& table) {
  // Waits up to 30 s for a host that does not answer.
  table.add_waiting("ssh_connect", ssh_connect);
  // Inline, in the order the page sent them: as pool tasks two quick
  // keystrokes could overtake each other. Both only queue for the session.
  table.add_inline("ssh_send_data", ssh_send_data);
  table.add_inline("ssh_resize_pty", ssh_resize_pty);
  table.add_task("ssh_disconnect", ssh_disconnect);
  table.add_task("ssh_get_os_type", ssh_get_os_type);
  table.add_task("ssh_list_sessions", ssh_list_sessions);
}

}  // namespace tarnvik::ssh
