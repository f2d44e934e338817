// A queue from any thread to one that sleeps in a poller: fd() is readable
// while items wait, and take() hands over everything queued at once.
#pragma once

#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/wake_fd.hpp"

namespace tarnvik::port_forward {

template <class T>
class WakingQueue {
 public:
  void push(T item) {
    bool first = false;
    {
      std::lock_guard lock(mu_);
      first = items_.empty();
      items_.push_back(std::move(item));
    }
    // One wake-up per batch: the taker empties the queue each time.
    if (first) wake_.signal();
  }

  void push_all(std::vector<T>& batch) {
    if (batch.empty()) return;
    bool first = false;
    {
      std::lock_guard lock(mu_);
      first = items_.empty();
      items_.insert(items_.end(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
    }
    batch.clear();
    if (first) wake_.signal();
  }

  // Drained before the swap: an item pushed after it signals again.
  std::vector<T> take() {
    wake_.drain();
    std::lock_guard lock(mu_);
    return std::exchange(items_, {});
  }

  int fd() const { return wake_.fd(); }

 private:
  std::mutex mu_;
  std::vector<T> items_;
  platform::WakeFd wake_;
};

}  // namespace tarnvik::port_forward
