/*
 * Connects the port forwarding commands to the PortForwardManager. Each handler first reads its
 * arguments through command::Args and tests them once, so a bad call fails before the manager is
 * touched. Stop and the two lists answer with their return value; start gives its responder to a
 * callback that answers when the start has succeeded or failed.
 */
#include "port_forward/port_forward_commands.hpp"

#include "model/connection_json.hpp"
#include "model/port_forward_rule.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "port_forward/start_rule.hpp"

namespace tarnvik::port_forward {

namespace {

void port_forward_start(const command::CommandCall& call, command::Responder responder) {
  command::Args args(call);
  auto rule = args.read("rule", model::port_forward_rule_from_json);
  auto connection = args.read("connection", model::connection_from_json);
  auto manager = args.managed<PortForwardManager>("manager");
  // One check covers all three reads above; the values are moved and the manager dereferenced only
  // past it.
  if (!args) return command::answer(responder, args.failure());
  // The outcome comes from the start's own thread.
  auto answer_to = std::make_shared<command::Responder>(std::move(responder));
  // The callback holds the responder by shared pointer, so the responder outlives this function
  // and the callback stays copyable.
  start_rule_in_background(*manager, std::move(rule), std::move(connection), [answer_to](Status started) {
    command::answer(*answer_to, started ? command::CommandResult(command::json_null())
                                        : command::CommandResult(started.failure()));
  });
}

command::CommandResult port_forward_stop(const command::CommandCall& call) {
  command::Args args(call);
  auto rule_id = args.text("ruleId");
  auto manager = args.managed<PortForwardManager>("manager");
  if (!args) return args.failure();
  // A start in progress counts as well: it is cancelled and the answer is still null. Only an id
  // in neither table gives the failure.
  if (auto stopped = manager->stop(rule_id); !stopped) return stopped.failure();
  return command::json_null();
}

command::CommandResult port_forward_list_running(const command::CommandCall& call) {
  command::Args args(call);
  auto manager = args.managed<PortForwardManager>("manager");
  if (!args) return args.failure();
  return command::json_of(manager->list_running());
}

// The rules whose start is still under way (connecting, authenticating).
command::CommandResult port_forward_list_starting(const command::CommandCall& call) {
  command::Args args(call);
  auto manager = args.managed<PortForwardManager>("manager");
  if (!args) return args.failure();
  return command::json_of(manager->list_starting());
}

}  // namespace

void register_port_forward_commands(command::CommandTable& table) {
  // Answers from the start's own thread (start_rule.hpp).
  table.add_deferred("port_forward_start", port_forward_start);
  table.add_task("port_forward_stop", port_forward_stop);
  table.add_task("port_forward_list_running", port_forward_list_running);
  table.add_task("port_forward_list_starting", port_forward_list_starting);
}

}  // namespace tarnvik::port_forward
