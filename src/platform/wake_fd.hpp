// A file descriptor that becomes readable when signalled, so a thread
// sleeping in poll() on sockets can be woken from another thread.
#pragma once

namespace tarnvik::platform {

class WakeFd {
 public:
  // Without a descriptor when the OS cannot make one (out of descriptors):
  // the owner checks valid() before relying on it.
  WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  ~WakeFd();

  bool valid() const { return fd_ >= 0; }
  int error() const { return error_; }  // errno of a failed creation; 0 with a descriptor
  int fd() const { return fd_; }
  void signal() const;  // async-signal-safe, any thread
  void drain() const;  // consume pending signals

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace tarnvik::platform
