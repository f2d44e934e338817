#include "command/save_tracker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "command/dispatcher.hpp"
#include "command/invoke.hpp"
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

// A quit right after the page's call must wait for it, even while the save
// still waits for a free worker.
TEST(SaveTracker, ASaveCommandIsUnderWayFromItsDispatch) {
  AppHandle app{std::make_shared<testing::TestHost>(std::filesystem::path()), std::make_shared<Runtime>(1)};
  std::promise<void> release_worker;
  std::shared_future<void> worker_free = release_worker.get_future().share();
  std::atomic<bool> saved{false};
  CommandTable table;
  table.add_task("busy", [worker_free](const CommandCall&) -> CommandResult {
    worker_free.wait();
    return json_null();
  });
  table.add_save("save", [&saved](const CommandCall&) -> CommandResult {
    saved = true;
    return json_null();
  });
  std::promise<void> answered;
  InvokeRequest busy{"busy", nlohmann::json::object(), Responder([](Reply) {})};
  InvokeRequest save{"save", nlohmann::json::object(),
                     Responder([&answered](Reply) { answered.set_value(); })};
  ASSERT_TRUE(dispatch_invoke(table, app, busy));
  ASSERT_TRUE(dispatch_invoke(table, app, save));
  auto tracker = save_tracker(app);
  EXPECT_FALSE(tracker->wait_until_idle(50ms));  // queued behind "busy", not started
  EXPECT_FALSE(saved);
  release_worker.set_value();
  EXPECT_TRUE(tracker->wait_until_idle(5000ms));
  EXPECT_TRUE(saved);
  answered.get_future().wait();
  app.close();
}

}  // namespace
}  // namespace tarnvik::command
