// ConnectCancel: lets another thread end a connection attempt at once (a
// rule's start that the user stops).
//
// Like the deadline watch, it cannot interrupt a blocking read from outside,
// so cancel() shuts the armed socket down (both directions) and every pending
// read returns. A socket armed after the cancel is shut down as it is armed;
// a TCP connect still under way ends at its own deadline, then at the arming.
#pragma once

#include <mutex>

namespace tarnvik::ssh {

class ConnectCancel {
 public:
  void cancel();
  bool cancelled() const;
  // The socket to shut down on cancel; it must stay open until disarm().
  void arm(int fd);
  void disarm();

 private:
  mutable std::mutex mu_;
  int fd_ = -1;
  bool cancelled_ = false;
};

}  // namespace tarnvik::ssh
