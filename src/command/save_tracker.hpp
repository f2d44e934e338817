// SaveTracker: the saves of the user's data that are under way.
//
// A save holds a SaveTracker::Held for as long as it runs (key derivation and
// the write). The process ends without running what is left on the runtime,
// so its end first waits, for a bounded time, until no save is held: a save
// the user started just before closing the window still reaches the disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "command/app_handle.hpp"

namespace tarnvik::command {

class SaveTracker {
 public:
  class Held {
   public:
    explicit Held(std::shared_ptr<SaveTracker> tracker);
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

   private:
    std::shared_ptr<SaveTracker> tracker_;
  };

  // True when no save is held any more; false when `limit` ran out first.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t held_ = 0;
};

// The application's tracker, registered on first use.
std::shared_ptr<SaveTracker> save_tracker(const AppHandle& app);

// Marks a save as under way until the returned value is destroyed.
SaveTracker::Held hold_save(const AppHandle& app);

}  // namespace tarnvik::command
