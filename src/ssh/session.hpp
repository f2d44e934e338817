// SshSessionHandle: an SSH connection whose key exchange is done (and, once
// connect_and_authenticate returns it, whose user is authenticated).
//
// libssh is not thread-safe: the handle is used by one thread at a time, the
// connection's owner. It owns the libssh session, the socket under it, the
// configuration and the callback object for the connection's life.
//
// Socket ownership follows libssh 0.10: ssh_free of a session that was not
// disconnected closes the socket it was given; after ssh_disconnect the
// socket stays open and this handle closes it. Either way it is closed once.
// libssh also closes it when the connection breaks; then the number is left
// alone, as it may name another descriptor by then.
#pragma once

#include <memory>
#include <optional>

#include <libssh/libssh.h>

#include "ssh/client_config.hpp"
#include "ssh/client_handler.hpp"
#include "platform/socket.hpp"
#include "platform/unique_fd.hpp"

namespace tarnvik::ssh {

struct SessionFree {
  void operator()(ssh_session session) const noexcept { ssh_free(session); }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionFree>;

class SshSessionHandle {
 public:
  // `session` has been given `fd` with SSH_OPTIONS_FD.
  SshSessionHandle(SessionPtr session, platform::UniqueFd fd, std::shared_ptr<const SshClientConfig> config,
                   std::unique_ptr<SshClientHandler> handler);
  SshSessionHandle(SshSessionHandle&&) noexcept;
  SshSessionHandle& operator=(SshSessionHandle&&) noexcept;
  SshSessionHandle(const SshSessionHandle&) = delete;
  SshSessionHandle& operator=(const SshSessionHandle&) = delete;
  // Releases without a disconnect message.
  ~SshSessionHandle();

  ssh_session get() const noexcept { return session_.get(); }
  int fd() const noexcept { return fd_.get(); }
  const SshClientConfig& config() const noexcept { return *config_; }
  SshClientHandler& handler() noexcept { return *handler_; }

  // Ends the connection with a disconnect by application (reason 11) and
  // releases everything; the outcome is not reported. Idempotent.
  void disconnect() noexcept;

  // Accepts every forwarded-tcpip channel libssh has queued and hands each to
  // the handler. Call from the owning loop.
  void deliver_forwarded_channels();

 private:
  void release() noexcept;

  SessionPtr session_;
  platform::UniqueFd fd_;
  std::optional<platform::FileIdentity> socket_;  // which socket fd_ named at the start
  std::shared_ptr<const SshClientConfig> config_;
  std::unique_ptr<SshClientHandler> handler_;
};

}  // namespace tarnvik::ssh
