#include "ssh/ssh_commands.hpp"

#include "model/connection_json.hpp"
#include "ssh/connect_auth.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/ssh_manager.hpp"

namespace tarnvik::ssh {

namespace {

// Connects, authenticates and disconnects at once: true or the error text.
command::CommandResult ssh_test_connection(const command::CommandCall& call) {
  command::Args args(call);
  auto connection = args.read("connection", model::connection_from_json);
  if (!args) return args.failure();
  auto session = connect_and_authenticate(call.app(), connection, kTestConnectTimeout);
  if (!session) return session.failure();
  session->disconnect();
  return command::json_of(true);
}

command::CommandResult ssh_forget_host_key(const command::CommandCall& call) {
  command::Args args(call);
  auto host = args.text("host");
  auto port = args.u16("port");
  if (!args) return args.failure();
  forget_host_key(call.app(), host, port);
  return command::json_null();
}

}  // namespace

void register_ssh_commands(command::CommandTable& table) {
  // Waits up to 15 s for a host that does not answer.
  table.add_waiting("ssh_test_connection", ssh_test_connection);
  table.add_task("ssh_forget_host_key", ssh_forget_host_key);
  register_ssh_session_commands(table);
}

}  // namespace tarnvik::ssh
