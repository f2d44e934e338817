// Starting a forwarding rule: turns a saved rule into a running forward, or
// answers the first failure and leaves nothing behind.
#pragma once

#include "model/connection.hpp"
#include "model/port_forward_rule.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

// Binds (local and dynamic rules), connects and authenticates over
// `connection`, starts the rule's engine thread and registers it with
// `manager`. Waits as long as the connect takes.
Status start_rule(PortForwardManager& manager, const model::PortForwardRule& rule,
                  const model::Connection& connection);

}  // namespace tarnvik::port_forward
