#include "port_forward/port_forward_commands.hpp"

#include "model/connection_json.hpp"
#include "model/port_forward_rule.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "port_forward/start_rule.hpp"

namespace tarnvik::port_forward {

namespace {

command::CommandResult port_forward_start(const command::CommandCall& call) {
  command::Args args(call);
  auto rule = args.read("rule", model::port_forward_rule_from_json);
  auto connection = args.read("connection", model::connection_from_json);
  auto manager = args.managed<PortForwardManager>("manager");
  if (!args) return args.failure();
  if (auto started = start_rule(*manager, rule, connection); !started) return started.failure();
  return command::json_null();
}

command::CommandResult port_forward_stop(const command::CommandCall& call) {
  command::Args args(call);
  auto rule_id = args.text("ruleId");
  auto manager = args.managed<PortForwardManager>("manager");
  if (!args) return args.failure();
  if (auto stopped = manager->stop(rule_id); !stopped) return stopped.failure();
  return command::json_null();
}

command::CommandResult port_forward_list_running(const command::CommandCall& call) {
  command::Args args(call);
  auto manager = args.managed<PortForwardManager>("manager");
  if (!args) return args.failure();
  return command::json_of(manager->list_running());
}

}  // namespace

void register_port_forward_commands(command::CommandTable& table) {
  // Its connect has no time limit of its own.
  table.add_waiting("port_forward_start", port_forward_start);
  table.add_task("port_forward_stop", port_forward_stop);
  table.add_task("port_forward_list_running", port_forward_list_running);
}

}  // namespace tarnvik::port_forward
