// SshClientHandler: the callback object of one outgoing SSH connection.
//
// libssh has no host-key callback; transport.cpp calls on_server_key right
// after the key exchange, before anything else is sent. A refusal is stored
// in last_error, which the connecting code keeps a second reference to and
// reports in place of the handshake's own error. Forwarding rules with a
// remote listener pass a sink for server-opened channels; without one such
// channels are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <libssh/libssh.h>

#include "command/app_handle.hpp"
#include "model/connection.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

struct ChannelFree {
  void operator()(ssh_channel channel) const noexcept { ssh_channel_free(channel); }
};
// Sole owner of a libssh channel; must be used on the session's own thread.
using ChannelPtr = std::unique_ptr<ssh_channel_struct, ChannelFree>;

// Receives each forwarded-tcpip channel. Must not block: it runs on the
// thread that owns the session.
using ForwardedChannelSink = std::function<void(ChannelPtr)>;

// The refusal text of one connection attempt, shared between the handler and
// the connecting code.
class LastError {
 public:
  void set(std::string text) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> text_;
};

class SshClientHandler {
 public:
  SshClientHandler(command::AppHandle app, const model::Connection& connection,
                   ForwardedChannelSink forwarded_channels = {});

  // Checks the server key's fingerprint against known hosts.
  Status on_server_key(const std::string& fingerprint);
  // Hands the channel to the sink, or drops it when there is none.
  void on_forwarded_channel(ChannelPtr channel);

  const std::shared_ptr<LastError>& last_error() const { return last_error_; }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

 private:
  command::AppHandle app_;
  std::string host_;  // as the record holds it, not trimmed
  std::uint16_t port_;
  std::shared_ptr<LastError> last_error_;
  ForwardedChannelSink forwarded_channels_;
};

}  // namespace tarnvik::ssh
