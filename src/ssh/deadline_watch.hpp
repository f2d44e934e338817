// DeadlineWatch: ends a connection attempt that outlives its deadline.
//
// Blocking reads inside the proxy clients and libssh's handshake cannot be
// interrupted from outside, so when the deadline passes the watch shuts the
// armed socket down (both directions); every pending read then returns and
// the attempt fails. The connecting code asks expired() to report the
// time-out instead of the read error. Without a deadline no thread is made.
// A ConnectCancel given to the watch is armed with the same sockets.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/tcp.hpp"
#include "ssh/connect_cancel.hpp"

namespace tarnvik::ssh {

using Clock = platform::Clock;
using Deadline = platform::Deadline;

class DeadlineWatch {
 public:
  explicit DeadlineWatch(Deadline deadline, ConnectCancel* cancel = nullptr);
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;
  ~DeadlineWatch();

  Deadline deadline() const noexcept { return deadline_; }
  // The socket to shut down on expiry. It must stay open until disarm().
  // Arming after expiry shuts it down at once.
  void arm(int fd);
  void disarm();
  bool expired() const;

 private:
  void run();

  Deadline deadline_;
  ConnectCancel* cancel_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int fd_ = -1;
  bool expired_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Disarms a watch when the scope ends; declare it after the fd's owner so
// the watch lets go of the fd before the fd is closed.
class ArmedScope {
 public:
  ArmedScope(DeadlineWatch& watch, int fd) : watch_(watch) { watch_.arm(fd); }
  ArmedScope(const ArmedScope&) = delete;
  ArmedScope& operator=(const ArmedScope&) = delete;
  ~ArmedScope() { watch_.disarm(); }

 private:
  DeadlineWatch& watch_;
};

}  // namespace tarnvik::ssh
