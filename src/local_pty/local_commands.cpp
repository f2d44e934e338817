// The local shell commands: argument reading and the manager call.
#include "app/dispatcher.hpp"
#include "app/state_registry.hpp"
#include "local_pty/local_pty_manager.hpp"

namespace tarnvik::local_pty {

namespace {

using app::CommandCall;
using app::CommandResult;

Result<LocalPtyManager> manager_of(const CommandCall& call) {
  auto guarded = call.managed<app::Guarded<LocalPtyManager>>("state");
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
  return app::json_string(*id);
}

CommandResult local_send_data(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto data = call.text("data");
  if (!data) return data.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  if (auto sent = manager->send_data(*id, *data); !sent) return sent.failure();
  return app::json_null();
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
  return app::json_null();
}

CommandResult local_disconnect(const CommandCall& call) {
  auto id = call.text("sessionId");
  if (!id) return id.failure();
  auto manager = manager_of(call);
  if (!manager) return manager.failure();
  manager->disconnect(*id);
  return app::json_null();
}

}  // namespace

void register_local_commands(app::CommandTable& table) {
  table.add("local_connect", app::Runs::Task, local_connect);
  // Inline, in the order the page sent them: as pool tasks two quick
  // keystrokes could overtake each other. Neither blocks: input the pty does
  // not take at once waits in the session's own queue.
  table.add("local_send_data", app::Runs::Inline, local_send_data);
  table.add("local_resize_pty", app::Runs::Inline, local_resize_pty);
  table.add("local_disconnect", app::Runs::Task, local_disconnect);
}

}  // namespace tarnvik::local_pty
