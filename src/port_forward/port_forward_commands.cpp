#include "port_forward/port_forward_commands.hpp"

#include "port_forward/port_forward_manager.hpp"
#include "port_forward/start_rule.hpp"

namespace tarnvik::port_forward {

namespace {

app::CommandResult port_forward_stop(const app::CommandCall& call) {
  auto rule_id = call.text("ruleId");
  if (!rule_id) return rule_id.failure();
  auto manager = call.managed<PortForwardManager>("manager");
  if (!manager) return manager.failure();
  if (auto stopped = (*manager)->stop(*rule_id); !stopped) return stopped.failure();
  return app::json_null();
}

app::CommandResult port_forward_list_running(const app::CommandCall& call) {
  auto manager = call.managed<PortForwardManager>("manager");
  if (!manager) return manager.failure();
  return app::json_of((*manager)->list_running());
}

}  // namespace

void register_port_forward_commands(app::CommandTable& table) {
  // Its connect has no time limit of its own.
  table.add_waiting("port_forward_start", port_forward_start);
  table.add("port_forward_stop", app::Runs::Task, port_forward_stop);
  table.add("port_forward_list_running", app::Runs::Task, port_forward_list_running);
}

}  // namespace tarnvik::port_forward
