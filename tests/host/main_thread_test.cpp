// Work handed to the main thread runs there, and only there, whether or not
// the main loop is running when it is handed over.
#include <gtest/gtest.h>
#include <glib.h>

#include <thread>
#include <vector>

#include "host/main_thread.hpp"

namespace {

using tarnvik::host::run_on_main;

void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(RunOnMain, WorkFromAWorkerWaitsForTheLoopEvenWhenNoLoopRuns) {
  const auto main_id = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::thread worker([&] { run_on_main([&] { ran_on.push_back(std::this_thread::get_id()); }); });
  worker.join();
  EXPECT_TRUE(ran_on.empty());  // nothing ran on the worker
  run_pending();
  ASSERT_EQ(ran_on.size(), 1u);
  EXPECT_EQ(ran_on[0], main_id);
}

TEST(RunOnMain, WorkFromTheRunningLoopRunsAtOnce) {
  struct State {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::vector<int> order;
  } state;
  g_idle_add(
      [](gpointer data) {
        auto& s = *static_cast<State*>(data);
        run_on_main([&s] { s.order.push_back(1); });
        s.order.push_back(2);
        g_main_loop_quit(s.loop);
        return G_SOURCE_REMOVE;
      },
      &state);
  g_main_loop_run(state.loop);
  g_main_loop_unref(state.loop);
  EXPECT_EQ(state.order, (std::vector<int>{1, 2}));
}

}  // namespace
