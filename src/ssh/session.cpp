#include "ssh/session.hpp"

namespace tarnvik::ssh {

SshSessionHandle::SshSessionHandle(SessionPtr session, UniqueFd fd,
                                   std::shared_ptr<const SshClientConfig> config,
                                   std::unique_ptr<SshClientHandler> handler)
    : session_(std::move(session)),
      fd_(std::move(fd)),
      config_(std::move(config)),
      handler_(std::move(handler)) {}

SshSessionHandle::SshSessionHandle(SshSessionHandle&& other) noexcept = default;

SshSessionHandle& SshSessionHandle::operator=(SshSessionHandle&& other) noexcept {
  if (this != &other) {
    release();
    session_ = std::move(other.session_);
    fd_ = std::move(other.fd_);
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
  ssh_disconnect(session_.get());
  session_.reset();
  fd_.reset();  // after ssh_disconnect the socket is still ours to close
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
