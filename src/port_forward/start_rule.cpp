#include "port_forward/start_rule.hpp"

#include <libssh/libssh.h>

#include "platform/os_error.hpp"
#include "platform/socket.hpp"
#include "platform/tcp.hpp"
#include "port_forward/forward_engine.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "port_forward/rule_plan.hpp"
#include "ssh/connect_auth.hpp"
#include "util/utf8.hpp"

namespace tarnvik::port_forward {

namespace {

std::string endpoint(const std::string& host, std::uint16_t port) {
  return host + ":" + std::to_string(port);
}

}  // namespace

Status start_rule(PortForwardManager& manager, const model::PortForwardRule& rule,
                  const model::Connection& connection) {
  if (manager.is_running(rule.id)) return fail("This port forwarding rule is already running");
  auto plan = plan_rule(rule);
  if (!plan) return plan.failure();

  // Local and dynamic rules bind first: a taken port fails before any SSH
  // connection is opened.
  platform::UniqueFd listener;
  if (plan->kind != RuleKind::Remote) {
    auto bound = platform::tcp_listen(plan->listen_host, plan->listen_port);
    if (!bound) {
      return fail("Failed to bind " + endpoint(plan->listen_host, plan->listen_port) + ": " + bound.error());
    }
    listener = std::move(*bound);
  }

  ForwardedChannels forwarded;
  ssh::ForwardedChannelSink sink;
  if (plan->kind == RuleKind::Remote) {
    forwarded = std::make_shared<std::deque<ssh::ChannelPtr>>();
    // Runs on the engine thread (the session's owner), never concurrently.
    sink = [queue = forwarded](ssh::ChannelPtr channel) { queue->push_back(std::move(channel)); };
  }
  auto session = ssh::connect_and_authenticate(manager.app(), connection, std::nullopt, std::move(sink));
  if (!session) return session.failure();  // the listener closes with `listener`
  // Tunnels carry interactive traffic and many small packets (channel opens,
  // EOFs): without no-delay each waits out a delayed ACK.
  platform::set_tcp_nodelay(session->fd());

  if (plan->kind == RuleKind::Remote) {
    if (ssh_channel_listen_forward(session->get(), plan->listen_host.c_str(), plan->listen_port, nullptr) !=
        SSH_OK) {
      const std::string cause = ssh_get_error(session->get());
      // Released without a disconnect message, as the server already said no.
      return fail("The server refused to open " + endpoint(plan->listen_host, plan->listen_port) + " (" +
                  cause + "). If this is a remote forward, check that GatewayPorts is enabled.");
    }
  }

  std::optional<std::string> shell_template;
  if (plan->kind != RuleKind::Remote && rule.shell_command) {
    const auto trimmed = util::trim_unicode_whitespace(*rule.shell_command);
    if (!trimmed.empty()) shell_template = std::string(trimmed);
  }

  auto [stop_sender, stop_receiver] = make_stop_signal();
  if (const int err = stop_receiver.wake_error(); err != 0) {
    return fail("Failed to start port forwarding: " + platform::os_error_text(err));  // out of descriptors
  }
  // The thread first: a rule that cannot have one fails with no event sent.
  auto engine = start_forward_engine(EngineSetup{manager, rule.id, *plan, std::move(shell_template),
                                                 std::move(*session), std::move(listener),
                                                 std::move(forwarded), std::move(stop_receiver)});
  if (!engine) return fail("Failed to start port forwarding: " + engine.error());
  // Registered before the engine runs, so an engine that ends at once (a
  // remote session lost immediately) still finds its entry to finish.
  manager.register_forward(rule.id, RunningForward{std::move(stop_sender), nullptr});
  manager.emit_forward_status(rule.id, "running");
  engine->go();
  return ok_status();
}

}  // namespace tarnvik::port_forward
