#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>

#include "port_forward/port_forward_manager.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace tarnvik::port_forward {
namespace {

struct Fixture {
  testing::TempDir dir;
  std::shared_ptr<testing::TestHost> host = std::make_shared<testing::TestHost>(dir.path());
  command::AppHandle app{host, std::make_shared<command::Runtime>(1)};
  PortForwardManager manager{app};

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : host->events()) {
      EXPECT_EQ(name, "port-forward-status");
      out.push_back(payload);
    }
    return out;
  }
};

TEST(PortForwardManager, StopSignalsOnceAndAnnouncesOnce) {
  Fixture f;
  EXPECT_TRUE(f.manager.list_running().empty());
  auto [sender, receiver] = make_stop_signal();
  f.manager.register_forward("r1", RunningForward{std::move(sender), nullptr});
  EXPECT_TRUE(f.manager.is_running("r1"));
  EXPECT_EQ(f.manager.list_running(), std::vector<std::string>{"r1"});
  EXPECT_TRUE(f.statuses().empty()) << "registering sends nothing";

  EXPECT_TRUE(f.manager.stop("r1"));
  EXPECT_TRUE(receiver.triggered());
  auto second = f.manager.stop("r1");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "This port forwarding rule is not running");
  // The loop's own finish after a stop finds nothing and stays silent.
  f.manager.finish("r1");
  EXPECT_EQ(f.statuses(),
            std::vector<std::string>{R"({"rule_id":"r1","status":"stopped","error":null})"});
  EXPECT_FALSE(f.manager.is_running("r1"));
}

TEST(PortForwardManager, FinishOfARuleThatEndedByItselfAnnouncesStopped) {
  Fixture f;
  auto [sender, receiver] = make_stop_signal();
  f.manager.register_forward("r2", RunningForward{std::move(sender), nullptr});
  f.manager.finish("r2");
  EXPECT_EQ(f.statuses().size(), 1u);
  EXPECT_TRUE(receiver.triggered()) << "dropping the entry closes the signal";
  EXPECT_FALSE(f.manager.stop("r2"));
  EXPECT_EQ(f.statuses().size(), 1u);
}

TEST(PortForwardManager, RegisteringOverAnEntryClosesTheOldSignalSilently) {
  Fixture f;
  auto [old_sender, old_receiver] = make_stop_signal();
  auto [new_sender, new_receiver] = make_stop_signal();
  f.manager.register_forward("r", RunningForward{std::move(old_sender), nullptr});
  f.manager.register_forward("r", RunningForward{std::move(new_sender), nullptr});
  EXPECT_TRUE(old_receiver.triggered());
  EXPECT_FALSE(new_receiver.triggered());
  EXPECT_TRUE(f.statuses().empty());
  EXPECT_EQ(f.manager.list_running().size(), 1u);
}

TEST(PortForwardManager, CopiesShareOneTable) {
  Fixture f;
  PortForwardManager copy = f.manager;
  auto [sender, receiver] = make_stop_signal();
  copy.register_forward("shared", RunningForward{std::move(sender), nullptr});
  EXPECT_TRUE(f.manager.is_running("shared"));
}

TEST(StopSignal, WakeFdBecomesReadable) {
  auto [sender, receiver] = make_stop_signal();
  EXPECT_FALSE(receiver.wait_for(std::chrono::milliseconds(1)));
  pollfd p{receiver.wake_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  sender.set();
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(receiver.wait_for(std::chrono::milliseconds(1)));
}

// Out of descriptors a rule cannot start, and says why, instead of taking
// the process down.
TEST(StopSignal, WithoutADescriptorItSaysWhy) {
  if (!testing::NoFreeDescriptors::supported()) GTEST_SKIP() << "not under the sanitizers";
  testing::NoFreeDescriptors none;
  ASSERT_TRUE(none.active());
  auto [sender, receiver] = make_stop_signal();
  EXPECT_EQ(receiver.wake_error(), EMFILE);
  sender.set();
  EXPECT_TRUE(receiver.triggered());
}

}  // namespace
}  // namespace tarnvik::port_forward
