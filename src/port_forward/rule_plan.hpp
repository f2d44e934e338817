// What starting a rule means, worked out from the rule before any socket or
// SSH connection is opened: the kind, the addresses and the first failing
// check's text.
#pragma once

#include <cstdint>
#include <string>

#include "model/port_forward_rule.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

enum class RuleKind { Local, Dynamic, Remote };

struct RulePlan {
  RuleKind kind = RuleKind::Local;
  // Local and dynamic: where our listener binds. Remote: where the server listens.
  std::string listen_host;
  std::uint16_t listen_port = 0;
  // Local: the destination as the server reaches it. Remote: the destination
  // on this machine. Dynamic: unused (each client names its own).
  std::string target_host;
  std::uint16_t target_port = 0;
};

// The checks in their fixed order: kind, then the kind's ports and hosts.
Result<RulePlan> plan_rule(const model::PortForwardRule& rule);

}  // namespace tarnvik::port_forward
