#include "ssh/session.hpp"

#include <chrono>

namespace tarnvik::ssh {

SshSessionHandle::SshSessionHandle(SessionPtr session, platform::UniqueFd fd,
                                   std::shared_ptr<const SshClientConfig> config,
                                   std::unique_ptr<SshClientHandler> handler)
    : session_(std::move(session)),
      fd_(std::move(fd)),
      socket_(platform::identity_of(fd_.get())),
      config_(std::move(config)),
      handler_(std::move(handler)) {}

SshSessionHandle::SshSessionHandle(SshSessionHandle&& other) noexcept = default;

SshSessionHandle& SshSessionHandle::operator=(SshSessionHandle&& other) noexcept {
  if (this != &other) {
    release();
    session_ = std::move(other.session_);
    fd_ = std::move(other.fd_);
    socket_ = other.socket_;
    config_ = std::move(other.config_);
    handler_ = std::move(other.handler_);
  }
  return *this;
}

SshSessionHandle::~SshSessionHandle() { release(); }

void SshSessionHandle::release() noexcept {
  if (session_) {
    // ssh_free closes the socket of a session that was not disconnected.
    session_.reset();
    (void)fd_.release();
  }
  fd_.reset();
}

void SshSessionHandle::disconnect() noexcept {
  if (!session_) return;
  // libssh writes the description ("Bye Bye", it does not take an empty
  // one) and the language tag itself; only the reason code is ours to rely on.
  // libssh sends only after its own poll saw the socket writable; our loops
  // poll it themselves, so say so, or the message stays in its buffer.
  ssh_set_fd_towrite(session_.get());
  ssh_disconnect(session_.get());
  session_.reset();
  // After ssh_disconnect the socket is ours to close, unless libssh closed it
  // itself when the connection broke (before, or while sending the message).
  // Its number may then belong to another thread's file or socket by now:
  // only the same socket is closed.
  const auto now = platform::identity_of(fd_.get());
  if (!socket_ || !now || *now != *socket_) {
    (void)fd_.release();
    return;
  }
  // A close with unread bytes would reset the connection, and the server
  // would never read our disconnect message: a bounded wait for its end first.
  platform::shut_down_and_drain(fd_.get(), std::chrono::milliseconds(1000));
  fd_.reset();
}

void SshSessionHandle::deliver_forwarded_channels() {
  if (!session_) return;
  for (;;) {
    ssh_channel channel = ssh_channel_open_forward_port(session_.get(), 0, nullptr, nullptr, nullptr);
    if (channel == nullptr) return;
    handler_->on_forwarded_channel(ChannelPtr(channel));
  }
}

}  // namespace tarnvik::ssh
