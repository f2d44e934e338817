// Starting a forwarding rule: turns a saved rule into a running forward, or
// answers the first failure and leaves nothing behind.
//
// Each start runs on a thread of its own, so starts against slow or silent
// servers hold nothing other commands need (a shared pool of waiting threads
// would let a few dozen of them delay every connect); their number is
// bounded by the saved rules, as a rule has one start at a time. Connect,
// handshake and authentication get the terminal's 30 s deadline; meanwhile
// the rule is listed as starting and can be stopped.
#pragma once

#include <functional>

#include "model/connection.hpp"
#include "model/port_forward_rule.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "ssh/connect_cancel.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

using StartDone = std::function<void(Status)>;

// Lists the start with `manager`, then starts the rule on a thread of its
// own, which hands the outcome to `done`. A start that cannot begin (the rule
// runs or is starting already, no thread) calls `done` at once, here.
void start_rule_in_background(PortForwardManager manager, model::PortForwardRule rule,
                              model::Connection connection, StartDone done);

// The start itself, listed already: binds (local and dynamic rules),
// connects and authenticates over `connection`, starts the rule's engine
// thread and registers it with `manager`. `cancel` ends it early.
Status start_rule(PortForwardManager& manager, const model::PortForwardRule& rule,
                  const model::Connection& connection, ssh::ConnectCancel& cancel);

}  // namespace tarnvik::port_forward
