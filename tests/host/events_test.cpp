// The event queue (order, readiness, batching).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_core/event_queue.hpp"

namespace {

using namespace tarnvik::host;

TEST(EventQueue, HoldsEventsUntilThePageIsReady) {
  EventQueue q;
  EXPECT_TRUE(q.push({"a", "1"}));  // first push asks for a flush
  EXPECT_FALSE(q.push({"a", "2"}));  // one is already pending
  EXPECT_TRUE(q.take(1 << 20).empty());
  // True because events are waiting, so the caller has a flush to start.
  EXPECT_TRUE(q.set_ready(true));
  auto batch = q.take(1 << 20);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].payload_json, "1");
  EXPECT_EQ(batch[1].payload_json, "2");
  // A reload: not ready again, nothing handed out, nothing lost.
  q.flush_started();
  // flush_started() cleared the pending flag, so the push below asks for a flush again although
  // the page is not ready.
  EXPECT_FALSE(q.set_ready(false));
  EXPECT_TRUE(q.push({"b", "3"}));
  EXPECT_TRUE(q.take(1 << 20).empty());
  EXPECT_TRUE(q.set_ready(true));
  ASSERT_EQ(q.take(1 << 20).size(), 1u);
}

TEST(EventQueue, BatchesByBytesButAlwaysMovesOne) {
  EventQueue q;
  q.set_ready(true);
  const std::string big(100, 'x');
  for (int i = 0; i < 5; ++i) q.push({"e", big});
  // Two payloads make 200 bytes and a third would pass 250. The next take moves one despite its
  // limit of 10, which leaves two of the five.
  EXPECT_EQ(q.take(250).size(), 2u);
  EXPECT_EQ(q.take(10).size(), 1u);  // larger than the limit, still delivered
  EXPECT_EQ(q.take(1 << 20).size(), 2u);
}

TEST(EventQueue, BoundedWhileNoPageTakesAnything) {
  EventQueue q(1000);
  for (int i = 0; i < 100; ++i) q.push({"e", std::string(99, 'x')});
  q.set_ready(true);
  auto batch = q.take(1 << 20);
  // Ten payloads of 99 bytes make 990, or 1000 with their one-letter names, so ten fit and the
  // other 90 are counted as dropped.
  EXPECT_EQ(batch.size(), 10u);
  EXPECT_EQ(q.dropped(), 90u);
}

TEST(EventQueue, KeepsEachProducersOrderAcrossThreads) {
  EventQueue q;
  q.set_ready(true);
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&q, t] {
      for (int i = 0; i < 1000; ++i) q.push({std::to_string(t), std::to_string(i)});
    });
  }
  // Joined before draining, so an empty batch means the end and not a producer that is behind.
  for (auto& p : producers) p.join();
  // The next number expected from each producer. Threads may interleave freely; only the order
  // within one is fixed.
  std::vector<int> next(4, 0);
  std::size_t total = 0;
  // 4096 bytes cannot hold all 4000 events, so the order is also checked from one batch to the
  // next.
  for (auto batch = q.take(1 << 12); !batch.empty(); batch = q.take(1 << 12)) {
    for (const auto& e : batch) {
      int t = std::stoi(e.name);
      EXPECT_EQ(std::stoi(e.payload_json), next[static_cast<std::size_t>(t)]++);
      ++total;
    }
  }
  EXPECT_EQ(total, 4000u);
}

}  // namespace
