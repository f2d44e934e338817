// The local shell commands: argument reading and the manager call.
#include "command/dispatcher.hpp"
#include "command/state_registry.hpp"
#include "local_pty/local_pty_manager.hpp"

namespace tarnvik::local_pty {

namespace {

using command::CommandCall;
using command::CommandResult;

Result<LocalPtyManager> manager_of(const CommandCall& call) {
  auto guarded = call.managed<command::Guarded<LocalPtyManager>>("state");
  if (!guarded) return guarded.failure();
  return (*guarded)->copy();
}

CommandResult local_connect(const CommandCall& call) {
  auto cols = call.opt_u16("cols");
  if (!cols) return cols.failure();
  auto rows = call.opt_u16("rows");
  if (!rows) return rows.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  auto id = manager->connect(cols->value_or(80), rows->value_or(24));
  if (!id) return id.failure();
  return command::json_string(*id);
}

CommandResult local_send_data(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto data = call.text("data");
  if (!data) return data.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  if (auto sent = manager->send_data(*id, *data); !sent) return sent.failure();
  return command::json_null();
}

CommandResult local_resize_pty(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto cols = call.u16("cols");
  if (!cols) return cols.failure();
  auto rows = call.u16("rows");
  if (!rows) return rows.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  if (auto resized = manager->resize(*id, *cols, *rows); !resized) return resized.failure();
  return command::json_null();
}

CommandResult local_disconnect(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  manager->disconnect(*id);
  return command::json_null();
}

}  // namespace

void register_local_commands(command::CommandTable& table) {
  table.add_task("local_connect", local_connect);
  // Inline, in the order the page sent them: as pool tasks two quick
  // keystrokes could overtake each other. Neither blocks: input the pty does
  // not take at once waits in the session's own queue.
  table.add_inline("local_send_data", local_send_data);
  table.add_inline("local_resize_pty", local_resize_pty);
  table.add_task("local_disconnect", local_disconnect);
}

}  // namespace tarnvik::local_pty
