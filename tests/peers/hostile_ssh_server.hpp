// A misbehaving SSH server on 127.0.0.1, built on libssh's server side: it
// completes the key exchange and then either stalls (reads nothing more) or
// answers every keyboard-interactive reply with yet another prompt. For the
// tests of what bounds a client's authentication.
#pragma once

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarnvik::peers {

// Serves a single connection on a background thread, using a port the kernel picks. The
// constructor does all the setup and starts the thread last; if a step fails, port() stays 0 and
// no thread runs, so callers can test for that. The mode chosen at construction decides what
// follows the key exchange. Shutdown runs through stop_, which mu_ guards, while prompts_ is
// atomic so a test can read it during a session.
class HostileSshServer {
 public:
  enum class Mode { StallAfterKeyExchange, EndlessPrompts };

  explicit HostileSshServer(Mode mode) : mode_(mode) {
    bind_ = ssh_bind_new();
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) return;
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY, key);  // the bind owns it now
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
    unsigned port = 0;
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDPORT, &port);
    if (ssh_bind_listen(bind_) != SSH_OK) return;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Binding to port 0 leaves the choice to the kernel, so the real number has to be read back
    // from the socket.
    if (::getsockname(ssh_bind_get_fd(bind_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  HostileSshServer(const HostileSshServer&) = delete;
  HostileSshServer& operator=(const HostileSshServer&) = delete;
  ~HostileSshServer() {
    {
      // Set under the lock so the stalled thread cannot check stop_, miss the notification and
      // then sleep forever.
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    // Wakes a thread still blocked in accept when no client ever connected.
    if (port_ != 0) ::shutdown(ssh_bind_get_fd(bind_), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    // Only after the join, because serve() uses the bind.
    ssh_bind_free(bind_);
  }

  std::uint16_t port() const { return port_; }
  // Keyboard-interactive prompts sent so far.
  int prompts_sent() const { return prompts_; }

 private:
  void serve() {
    ssh_session session = ssh_new();
    if (ssh_bind_accept(bind_, session) == SSH_OK && ssh_handle_key_exchange(session) == SSH_OK) {
      if (mode_ == Mode::StallAfterKeyExchange) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_; });
      } else {
        answer_with_prompts(session);
      }
    }
    ssh_disconnect(session);
    ssh_free(session);
  }

  void answer_with_prompts(ssh_session session) {
    const char* prompts[] = {"Password: "};
    char echo[] = {0};
    while (!stopping()) {
      ssh_message message = ssh_message_get(session);
      if (message == nullptr) return;
      const int type = ssh_message_type(message);
      if (type == SSH_REQUEST_SERVICE) {
        // A client must have its authentication service request accepted before it sends any login
        // attempt.
        ssh_message_service_reply_success(message);
      } else if (type == SSH_REQUEST_AUTH && ssh_message_subtype(message) == SSH_AUTH_METHOD_INTERACTIVE) {
        // The client's answer arrives as another interactive request and lands in this branch
        // again, so no answer ever leads to success or refusal.
        ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
        ++prompts_;
      } else {
        // Refuses other methods while naming keyboard-interactive as the one to try, which steers
        // the client into the prompt loop.
        ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_INTERACTIVE);
        ssh_message_reply_default(message);
      }
      ssh_message_free(message);
    }
  }

  bool stopping() {
    std::lock_guard lock(mu_);
    return stop_;
  }

  Mode mode_;
  ssh_bind bind_ = nullptr;
  std::uint16_t port_ = 0;
  std::atomic<int> prompts_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarnvik::peers
