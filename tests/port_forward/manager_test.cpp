/*
 * Drives the manager's table directly and checks two things after each step: which rules it lists
 * and which status events reached the test host. A rule enters through register_forward, or
 * through begin_start followed by complete_start, and leaves through stop or finish, which emit
 * one event when they remove something. The test keeps the receiver half of each stop signal and
 * so plays the part of the forwarding loop. The signal is also tested alone, and the commands are
 * run through the dispatcher with an app that has no manager registered.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "command/dispatcher.hpp"
#include "model/connection_json.hpp"
#include "port_forward/port_forward_commands.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace tarnvik::port_forward {
namespace {

// Declaration order matters here: each member is built from the one above it. The destructor body
// runs before members are destroyed, so the app is closed while the manager still exists.
struct Fixture {
  testing::TempDir dir;
  std::shared_ptr<testing::TestHost> host = std::make_shared<testing::TestHost>(dir.path());
  command::AppHandle app{host, std::make_shared<command::Runtime>(1)};
  PortForwardManager manager{app};
  // A finished command's last copy of the handle may still be dropped on a
  // pool thread; closing here makes this thread the runtime's last owner.
  ~Fixture() { app.close(); }

  // Returns the payloads of the whole event history, so counts taken later in a test include
  // earlier events. An event with another name fails the test but its payload is still returned.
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
  // The sender moves into the manager's entry and the receiver stays here, so the test can see
  // what the manager does to the signal.
  auto [sender, receiver] = make_stop_signal();
  f.manager.register_forward("r1", RunningForward{std::move(sender), nullptr});
  EXPECT_TRUE(f.manager.is_running("r1"));
  EXPECT_EQ(f.manager.list_running(), std::vector<std::string>{"r1"});
  EXPECT_TRUE(f.statuses().empty()) << "registering sends nothing";

  EXPECT_TRUE(f.manager.stop("r1"));
  EXPECT_TRUE(receiver.triggered());
  // The first stop removed the entry, so this one has nothing to signal and must return the error
  // without a second event.
  auto second = f.manager.stop("r1");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "This port forwarding rule is not running");
  // The loop's own finish after a stop finds nothing and stays silent.
  f.manager.finish("r1", receiver);
  // Comparing the whole list checks the exact JSON and also that neither the second stop nor the
  // late finish added an event.
  EXPECT_EQ(f.statuses(), std::vector<std::string>{R"({"rule_id":"r1","status":"stopped","error":null})"});
  EXPECT_FALSE(f.manager.is_running("r1"));
}

TEST(PortForwardManager, AnOldLoopsFinishLeavesTheRestartedRuleAlone) {
  // Stopped and started again while the first loop still winds down: that
  // loop's finish must not take the new entry with it.
  Fixture f;
  auto [first_sender, first_receiver] = make_stop_signal();
  f.manager.register_forward("r3", RunningForward{std::move(first_sender), nullptr});
  ASSERT_TRUE(f.manager.stop("r3"));
  auto [second_sender, second_receiver] = make_stop_signal();
  f.manager.register_forward("r3", RunningForward{std::move(second_sender), nullptr});
  // The id "r3" matches the new entry, but the receiver belongs to the stopped one. The id alone
  // therefore cannot decide the removal; finish has to match the signal as well.
  f.manager.finish("r3", first_receiver);
  EXPECT_TRUE(f.manager.is_running("r3"));
  EXPECT_FALSE(second_receiver.triggered());
  EXPECT_EQ(f.statuses().size(), 1u) << "only the stop's event";
  // A replaced entry's loop (a later start won the race) finds nothing either.
  auto [third_sender, third_receiver] = make_stop_signal();
  f.manager.register_forward("r3", RunningForward{std::move(third_sender), nullptr});
  // Nothing called set() on the second sender. It triggers because registering over the entry
  // drops that sender.
  EXPECT_TRUE(second_receiver.triggered());
  f.manager.finish("r3", second_receiver);
  EXPECT_TRUE(f.manager.is_running("r3"));
  EXPECT_EQ(f.statuses().size(), 1u);
  // The current loop's own finish removes it and announces once.
  f.manager.finish("r3", third_receiver);
  EXPECT_FALSE(f.manager.is_running("r3"));
  // Two events in all: one from the stop at the beginning and one from this finish. The
  // replacement and both stale finishes added none.
  EXPECT_EQ(f.statuses().size(), 2u);
}

TEST(PortForwardManager, FinishOfARuleThatEndedByItselfAnnouncesStopped) {
  Fixture f;
  auto [sender, receiver] = make_stop_signal();
  f.manager.register_forward("r2", RunningForward{std::move(sender), nullptr});
  f.manager.finish("r2", receiver);
  EXPECT_EQ(f.statuses().size(), 1u);
  EXPECT_TRUE(receiver.triggered()) << "dropping the entry closes the signal";
  // After finish the rule is gone, so stop fails and the count below stays at one: a loop that
  // ended by itself is not announced twice.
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
  // The same id replaces the entry instead of adding one, so two registrations leave one rule
  // listed.
  EXPECT_EQ(f.manager.list_running().size(), 1u);
}

TEST(PortForwardManager, CopiesShareOneTable) {
  Fixture f;
  PortForwardManager copy = f.manager;
  auto [sender, receiver] = make_stop_signal();
  // Registered through the copy and looked up through the original, which works only if both refer
  // to the same state.
  copy.register_forward("shared", RunningForward{std::move(sender), nullptr});
  EXPECT_TRUE(f.manager.is_running("shared"));
}

// A start in progress is listed apart from the running rules, refuses a
// second start of its rule, and a stop cancels it (its socket is shut down)
// and announces "stopped"; the start then registers nothing.
TEST(PortForwardManager, AStartInProgressIsListedAndAStopCancelsIt) {
  Fixture f;
  auto cancel = std::make_shared<ssh::ConnectCancel>();
  ASSERT_TRUE(f.manager.begin_start("s", cancel));
  EXPECT_EQ(f.manager.list_starting(), std::vector<std::string>{"s"});
  EXPECT_TRUE(f.manager.list_running().empty());
  // The refused start brings its own cancel object. It must not displace the first one, which the
  // stop below still has to reach.
  EXPECT_EQ(f.manager.begin_start("s", std::make_shared<ssh::ConnectCancel>()).error(),
            "This port forwarding rule is already starting");
  EXPECT_TRUE(f.statuses().empty());

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Arming tells the cancel object which socket to shut down; the stop two lines on acts on
  // pair[0] through it.
  cancel->arm(pair[0]);
  EXPECT_TRUE(f.manager.stop("s"));
  EXPECT_TRUE(cancel->cancelled());
  char byte = 0;
  // The peer end is still open and has sent nothing, so without the shutdown this blocking read
  // would hang. A result of 0 is end of stream.
  EXPECT_EQ(::read(pair[0], &byte, 1), 0) << "the armed socket is shut down";
  // Disarm comes before close because the system may reuse a closed descriptor number, and the
  // cancel object must not keep referring to it.
  cancel->disarm();
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(f.statuses(), std::vector<std::string>{R"({"rule_id":"s","status":"stopped","error":null})"});
  EXPECT_TRUE(f.manager.list_starting().empty());

  auto [sender, receiver] = make_stop_signal();
  // The connecting side learns of the stop here: the call returns false and the forward passed in
  // is destroyed, which triggers its receiver.
  EXPECT_FALSE(f.manager.complete_start("s", *cancel, RunningForward{std::move(sender), nullptr}));
  EXPECT_TRUE(receiver.triggered()) << "the entry that was not registered is released";
  EXPECT_FALSE(f.manager.is_running("s"));
  EXPECT_FALSE(f.manager.stop("s"));
}

TEST(PortForwardManager, ACompletedStartRunsAndAnAbandonedOneLeavesNothing) {
  Fixture f;
  auto first = std::make_shared<ssh::ConnectCancel>();
  ASSERT_TRUE(f.manager.begin_start("r", first));
  auto [sender, receiver] = make_stop_signal();
  // With the matching cancel still listed, this moves the rule from the starting list to the
  // running one in a single call.
  EXPECT_TRUE(f.manager.complete_start("r", *first, RunningForward{std::move(sender), nullptr}));
  EXPECT_EQ(f.manager.list_running(), std::vector<std::string>{"r"});
  EXPECT_TRUE(f.manager.list_starting().empty());
  EXPECT_EQ(f.manager.begin_start("r", std::make_shared<ssh::ConnectCancel>()).error(),
            "This port forwarding rule is already running");

  auto other = std::make_shared<ssh::ConnectCancel>();
  ASSERT_TRUE(f.manager.begin_start("o", other));
  // Another start's cancel does not end this one's listing.
  f.manager.abandon_start("o", *first);
  // The id was right but the cancel was another start's, so "o" stays listed. Only the call with
  // its own cancel removes it.
  EXPECT_EQ(f.manager.list_starting(), std::vector<std::string>{"o"});
  f.manager.abandon_start("o", *other);
  EXPECT_TRUE(f.manager.list_starting().empty());
  // Beginning, completing and abandoning a start are all silent; the manager leaves announcing
  // those outcomes to its caller.
  EXPECT_TRUE(f.statuses().empty());
}

TEST(StopSignal, WakeFdBecomesReadable) {
  auto [sender, receiver] = make_stop_signal();
  // Not set yet, so the wait runs out after a millisecond and returns false.
  EXPECT_FALSE(receiver.wait_for(std::chrono::milliseconds(1)));
  pollfd p{receiver.wake_fd(), POLLIN, 0};
  // A zero timeout makes poll return at once: 0 means nothing is readable yet, and 1 after set()
  // means the descriptor woke.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  sender.set();
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(receiver.wait_for(std::chrono::milliseconds(1)));
}

// Out of descriptors a rule cannot start, and says why, instead of taking
// the process down.
TEST(StopSignal, WithoutADescriptorItSaysWhy) {
  if (!testing::NoFreeDescriptors::supported()) GTEST_SKIP() << "not under the sanitizers";
  // Must exist before the signal is made, so that creating the wake descriptor is what fails. It
  // stays in force until the test ends.
  testing::NoFreeDescriptors none;
  ASSERT_TRUE(none.active());
  auto [sender, receiver] = make_stop_signal();
  EXPECT_EQ(receiver.wake_error(), EMFILE);
  // Setting and reading the signal work without the descriptor; only waking a poll depends on it.
  sender.set();
  EXPECT_TRUE(receiver.triggered());
}

// Each command answers its first argument error, in the order the arguments
// are read; the manager comes last, so nothing here needs one.
TEST(PortForwardCommands, TheFirstArgumentErrorIsTheAnswer) {
  Fixture f;
  command::CommandTable table;
  register_port_forward_commands(table);
  // Runs one command and returns its error text. The reply may come from another thread, so the
  // future blocks until the responder is called; the error itself is a JSON string and is parsed
  // to remove the quoting.
  const auto call = [&](const std::string& name, nlohmann::json args) {
    std::promise<command::Reply> done;
    auto answer = done.get_future();
    command::InvokeRequest req{name, std::move(args),
                               command::Responder([&done](command::Reply r) { done.set_value(r); })};
    EXPECT_TRUE(command::dispatch_invoke(table, f.app, req));
    const command::Reply reply = answer.get();
    EXPECT_FALSE(reply.ok) << name;
    return nlohmann::json::parse(reply.json).get<std::string>();
  };
  // Ports are left out, yet the call with both arguments still expects the manager error, so no
  // port check may come before the manager lookup.
  const nlohmann::json rule = {
      {"id", "r"},         {"name", "r"},      {"rule_type", "local"}, {"connection_id", "c"},
      {"created_at", "t"}, {"updated_at", "t"}};
  model::Connection c;
  c.id = "c";
  c.name = "c";
  c.host = "127.0.0.1";
  c.port = 22;
  c.username = "u";
  const auto connection = nlohmann::json::parse(model::connection_to_json(c));
  const auto manager_error = [](const std::string& command) {
    return "state not managed for field `manager` on command `" + command +
           "`. The object must be registered before this command is used";
  };

  // The connection is a bare number and also wrong, but rule is read first, so its absence is what
  // gets reported.
  EXPECT_EQ(
      call("port_forward_start", {{"connection", 1}}),
      "invalid args `rule` for command `port_forward_start`: command port_forward_start missing required "
      "key rule");
  EXPECT_EQ(call("port_forward_start", {{"rule", rule}}),
            "invalid args `connection` for command `port_forward_start`: command port_forward_start missing "
            "required key connection");
  EXPECT_EQ(call("port_forward_start", {{"rule", rule}, {"connection", connection}}),
            manager_error("port_forward_start"));
  EXPECT_EQ(
      call("port_forward_stop", nlohmann::json::object()),
      "invalid args `ruleId` for command `port_forward_stop`: command port_forward_stop missing required "
      "key ruleId");
  EXPECT_EQ(call("port_forward_stop", {{"ruleId", "r"}}), manager_error("port_forward_stop"));
  // With no arguments to read, the manager lookup is the first thing that can fail.
  EXPECT_EQ(call("port_forward_list_running", nlohmann::json::object()),
            manager_error("port_forward_list_running"));
}

}  // namespace
}  // namespace tarnvik::port_forward
