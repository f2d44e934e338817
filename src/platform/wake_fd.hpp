// A file descriptor that becomes readable when signalled, so a thread
// sleeping in poll() on sockets can be woken from another thread.
#pragma once

namespace tarnvik::platform {

class WakeFd {
 public:
  WakeFd();  // aborts if the OS cannot make one (out of descriptors at start)
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  ~WakeFd();

  int fd() const { return fd_; }
  void signal() const;  // async-signal-safe, any thread
  void drain() const;   // consume pending signals

 private:
  int fd_;
};

}  // namespace tarnvik::platform
