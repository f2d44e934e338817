/*
 * Counts running saves under one mutex, where a Held adds one for its lifetime and
 * wait_until_idle() sleeps until the count is zero or the limit passes.
 */
#include "command/save_tracker.hpp"

namespace tarnvik::command {

SaveTracker::Held::Held(std::shared_ptr<SaveTracker> tracker) : tracker_(std::move(tracker)) {
  std::lock_guard lock(tracker_->mu_);
  ++tracker_->held_;
}

SaveTracker::Held::~Held() {
  std::lock_guard lock(tracker_->mu_);
  // Only reaching zero wakes waiters: going from 2 to 1 stays silent.
  if (--tracker_->held_ == 0) tracker_->idle_.notify_all();
}

bool SaveTracker::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [this] { return held_ == 0; });
}

std::shared_ptr<SaveTracker> save_tracker(const AppHandle& app) {
  // First wins: whoever registers first, every caller gets the same one.
  app.state().manage(std::make_shared<SaveTracker>());
  return app.try_state<SaveTracker>();
}

SaveTracker::Held hold_save(const AppHandle& app) { return SaveTracker::Held(save_tracker(app)); }

}  // namespace tarnvik::command
