#include "port_forward/start_rule.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include <libssh/libssh.h>

#include "platform/os_error.hpp"
#include "platform/socket.hpp"
#include "platform/tcp.hpp"
#include "port_forward/forward_engine.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "port_forward/rule_plan.hpp"
#include "ssh/connect_auth.hpp"
#include "ssh/transport.hpp"
#include "util/utf8.hpp"

namespace tarnvik::port_forward {

namespace {

std::string endpoint(const std::string& host, std::uint16_t port) {
  return host + ":" + std::to_string(port);
}

Status stopped_while_starting() { return fail(std::string(kStoppedWhileStarting)); }

// A listener on the SSH server's own address would take the rule's own
// connect, which then waits for a greeting that never comes.
bool connects_to_itself(const platform::UniqueFd& listener, const model::Connection& connection) {
  const auto route = ssh::select_route(connection.proxy_type);
  return route && *route == ssh::Route::Direct &&
         platform::reaches_listener(listener.get(), connection.host, connection.port);
}

}  // namespace

void start_rule_in_background(PortForwardManager manager, model::PortForwardRule rule,
                              model::Connection connection, StartDone done) {
  auto cancel = std::make_shared<ssh::ConnectCancel>();
  const std::string id = rule.id;
  if (auto begun = manager.begin_start(id, cancel); !begun) return done(begun);
  try {
    std::thread([manager, rule = std::move(rule), connection = std::move(connection), cancel,
                 done]() mutable {
      ::pthread_setname_np(::pthread_self(), "forward-start");
      Status started = start_rule(manager, rule, connection, *cancel);
      if (!started) {
        manager.abandon_start(rule.id, *cancel);
        if (cancel->cancelled()) started = stopped_while_starting();
      }
      done(std::move(started));
    }).detach();
  } catch (const std::system_error& e) {
    manager.abandon_start(id, *cancel);
    done(fail("Failed to start port forwarding: " + std::string(e.what())));
  }
}

Status start_rule(PortForwardManager& manager, const model::PortForwardRule& rule,
                  const model::Connection& connection, ssh::ConnectCancel& cancel) {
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
    if (connects_to_itself(listener, connection)) {
      return fail("Port " + std::to_string(plan->listen_port) + " on " + plan->listen_host +
                  " is the SSH server's own port: the rule would connect to its own listener. Choose "
                  "another local port.");
    }
  }

  ForwardedChannels forwarded;
  ssh::ForwardedChannelSink sink;
  if (plan->kind == RuleKind::Remote) {
    forwarded = std::make_shared<std::deque<ssh::ChannelPtr>>();
    // Runs on the engine thread (the session's owner), never concurrently.
    sink = [queue = forwarded](ssh::ChannelPtr channel) { queue->push_back(std::move(channel)); };
  }
  auto session = ssh::connect_and_authenticate(manager.app(), connection, ssh::kTerminalConnectTimeout,
                                               std::move(sink), &cancel);
  if (cancel.cancelled()) return stopped_while_starting();
  if (!session) return session.failure();  // the listener closes with `listener`
  // Tunnels carry interactive traffic and many small packets (channel opens,
  // EOFs): without no-delay each waits out a delayed ACK.
  platform::set_tcp_nodelay(session->fd());

  if (plan->kind == RuleKind::Remote) {
    cancel.arm(session->fd());
    const int listened =
        ssh_channel_listen_forward(session->get(), plan->listen_host.c_str(), plan->listen_port, nullptr);
    cancel.disarm();
    if (cancel.cancelled()) return stopped_while_starting();
    if (listened != SSH_OK) {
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
  // Registered before the engine runs, so an engine that ends at once (a
  // remote session lost immediately) still finds its entry to finish; a
  // start stopped by now registers nothing.
  if (!manager.complete_start(rule.id, cancel, RunningForward{std::move(stop_sender), nullptr})) {
    return stopped_while_starting();
  }
  auto engine = start_forward_engine(EngineSetup{manager, rule.id, *plan, std::move(shell_template),
                                                 std::move(*session), std::move(listener),
                                                 std::move(forwarded), std::move(stop_receiver)});
  if (!engine) {
    // No thread: the rule fails with no event sent.
    manager.withdraw(rule.id);
    return fail("Failed to start port forwarding: " + engine.error());
  }
  manager.emit_forward_status(rule.id, "running");
  engine->go();
  return ok_status();
}

}  // namespace tarnvik::port_forward
