#include "port_forward/port_forward_commands.hpp"

#include "port_forward/port_forward_manager.hpp"
#include "port_forward/start_rule.hpp"

namespace tarnvik::port_forward {

namespace {

command::CommandResult port_forward_stop(const command::CommandCall& call) {
  auto rule_id = call.text("ruleId");
  if (!rule_id) return rule_id.failure();
  auto manager = call.managed<PortForwardManager>("manager");
  if (!manager) return manager.failure();
  if (auto stopped = (*manager)->stop(*rule_id); !stopped) return stopped.failure();
  return command::json_null();
}

command::CommandResult port_forward_list_running(const command::CommandCall& call) {
  auto manager = call.managed<PortForwardManager>("manager");
  if (!manager) return manager.failure();
  return command::json_of((*manager)->list_running());
}

}  // namespace

void register_port_forward_commands(command::CommandTable& table) {
  // Its connect has no time limit of its own.
  table.add_waiting("port_forward_start", port_forward_start);
  table.add_task("port_forward_stop", port_forward_stop);
  table.add_task("port_forward_list_running", port_forward_list_running);
}

}  // namespace tarnvik::port_forward
