#include "ssh/session.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace tarnvik::ssh {

namespace {

// Closing a socket that still has unread bytes makes the kernel reset the
// connection, and a reset throws away what was not yet delivered: the
// server would never read our disconnect message. So end our direction,
// then read and drop whatever the server still sends until it closes too,
// for a bounded time.
void close_politely(int fd) {
  if (fd < 0 || ::shutdown(fd, SHUT_WR) != 0) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  char sink[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

SocketIdentity identity_of(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino, true};
}

}  // namespace

SshSessionHandle::SshSessionHandle(SessionPtr session, UniqueFd fd,
                                   std::shared_ptr<const SshClientConfig> config,
                                   std::unique_ptr<SshClientHandler> handler)
    : session_(std::move(session)),
      fd_(std::move(fd)),
      socket_(identity_of(fd_.get())),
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
  const SocketIdentity now = identity_of(fd_.get());
  if (!socket_.known || !now.known || now.dev != socket_.dev || now.ino != socket_.ino) {
    (void)fd_.release();
    return;
  }
  close_politely(fd_.get());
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
