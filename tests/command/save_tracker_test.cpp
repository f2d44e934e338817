#include "command/save_tracker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "support/test_host.hpp"

namespace tarnvik::command {
namespace {
using namespace std::chrono_literals;

TEST(SaveTracker, WaitsForHeldSavesWithinItsLimit) {
  AppHandle app{std::make_shared<testing::TestHost>(std::filesystem::path()), std::make_shared<Runtime>(1)};
  auto tracker = save_tracker(app);
  EXPECT_EQ(save_tracker(app), tracker);  // one per application
  EXPECT_TRUE(tracker->wait_until_idle(0ms));

  std::optional<SaveTracker::Held> first, second;
  first.emplace(tracker);
  second.emplace(tracker);
  EXPECT_FALSE(tracker->wait_until_idle(20ms));
  first.reset();
  EXPECT_FALSE(tracker->wait_until_idle(20ms));  // one is still under way

  std::atomic<bool> released{false};
  std::thread saver([&] {
    std::this_thread::sleep_for(100ms);
    released = true;
    second.reset();
  });
  EXPECT_TRUE(tracker->wait_until_idle(5000ms));
  EXPECT_TRUE(released);
  saver.join();
  // The registry's teardown does not end a save that still holds it.
  {
    const auto held = hold_save(app);
    app.close();
    EXPECT_FALSE(tracker->wait_until_idle(0ms));
  }
  EXPECT_TRUE(tracker->wait_until_idle(0ms));
}

}  // namespace
}  // namespace tarnvik::command
