// Keepalive against a real sshd: a stopped server ends the session after the
// limit, and global requests still get their own answers after keepalives.
#include <libssh/libssh.h>

#include <chrono>

#include "connect_fixture.hpp"
#include "ssh/keepalive.hpp"

namespace tarnvik::ssh {
namespace {

using namespace std::chrono_literals;

// Lets libssh read whatever arrived, as an owning loop's channel reads would.
class Pump {
 public:
  explicit Pump(ssh_session s) : session_(s), event_(ssh_event_new()) { ssh_event_add_session(event_, s); }
  ~Pump() {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  void run(std::chrono::milliseconds wait) { (void)ssh_event_dopoll(event_, static_cast<int>(wait.count())); }

 private:
  ssh_session session_;
  ssh_event event_;
};

// A keepalive falls due after 20 s of silence and every 20 s after that; the
// connection ends at 100 s, when the fifth falls due with four unanswered.
TEST_F(ConnectTest, KeepaliveEndsTheSessionOfAStoppedServerAfterAboutAHundredSeconds) {
  peers::Sshd sshd(peer_dir_.path());
  auto session = connect(password_connection(sshd.port()));
  ASSERT_TRUE(session) << session.error();
  {
    // The silence counts from the keepalive's start, or from a packet still
    // unread then (read once the pump runs): pausing the server, which may
    // take a second on a busy machine, lies between the two.
    const auto created = std::chrono::steady_clock::now();
    Keepalive keepalive(session->get(), session->config());
    sshd.process().pause_all();
    const auto paused = peers::descendants(sshd.process().pid());
    const auto start = std::chrono::steady_clock::now();
    Status alive = ok_status();
    {
      Pump pump(session->get());
      while (alive && std::chrono::steady_clock::now() - start < 140s) {
        pump.run(std::min<std::chrono::milliseconds>(keepalive.time_to_next(), 500ms));
        alive = keepalive.poll();
      }
    }
    const auto ended = std::chrono::steady_clock::now();
    sshd.process().resume_all();
    ASSERT_FALSE(alive) << "paused " << paused.size() << " children; sent " << keepalive.keepalives_sent()
                        << ", unanswered " << keepalive.unanswered();
    EXPECT_EQ(alive.error(), "keepalive timeout");
    EXPECT_GE(ended - created, 99s);
    EXPECT_LE(ended - start, 105s);
    EXPECT_GE(keepalive.keepalives_sent(), 1u);
    EXPECT_EQ(keepalive.unanswered(), session->config().keepalive_max + 1);
  }
}

TEST_F(ConnectTest, GlobalRequestAfterKeepalivesGetsItsOwnAnswer) {
  peers::Sshd sshd(peer_dir_.path());
  auto session = connect(password_connection(sshd.port()));
  ASSERT_TRUE(session) << session.error();
  Keepalive keepalive(session->get(), 100ms, 3);
  {
    Pump pump(session->get());
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
      pump.run(20ms);
      ASSERT_TRUE(keepalive.poll());
      EXPECT_LE(keepalive.unanswered(), 1u);  // a live server answers each one
    }
  }
  EXPECT_GE(keepalive.keepalives_sent(), 5u);
  // Leave a keepalive outstanding on purpose, then ask for a listener.
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(keepalive.poll());
  ASSERT_TRUE(keepalive.settle(5s));
  int bound = 0;
  ASSERT_EQ(ssh_channel_listen_forward(session->get(), "127.0.0.1", 0, &bound), SSH_OK)
      << ssh_get_error(session->get());
  EXPECT_GT(bound, 0);
  ASSERT_TRUE(keepalive.settle(5s));
  EXPECT_EQ(ssh_channel_cancel_forward(session->get(), "127.0.0.1", bound), SSH_OK)
      << ssh_get_error(session->get());
}

TEST_F(ConnectTest, ForwardedChannelsReachTheSinkAndAreDroppedWithoutOne) {
  peers::Sshd sshd(peer_dir_.path());
  std::vector<ChannelPtr> received;
  for (const bool with_sink : {true, false}) {
    ForwardedChannelSink sink;
    if (with_sink) sink = [&](ChannelPtr channel) { received.push_back(std::move(channel)); };
    auto session =
        connect_and_authenticate(app_, password_connection(sshd.port()), kTestConnectTimeout, sink);
    ASSERT_TRUE(session) << session.error();
    int bound = 0;
    ASSERT_EQ(ssh_channel_listen_forward(session->get(), "127.0.0.1", 0, &bound), SSH_OK)
        << ssh_get_error(session->get());
    const int client = peers::FakeServer::connect_local(static_cast<std::uint16_t>(bound));
    ASSERT_GE(client, 0);
    {
      Pump pump(session->get());
      // An expected channel ends the wait when it comes (a loaded machine may
      // take seconds); one that must not come is watched for 3 s.
      const auto end = std::chrono::steady_clock::now() + (with_sink ? 20s : 3s);
      while (std::chrono::steady_clock::now() < end && received.empty()) {
        pump.run(50ms);
        session->deliver_forwarded_channels();
      }
    }
    EXPECT_EQ(received.size(), with_sink ? 1u : 0u);
    // The session goes on either way.
    EXPECT_EQ(ssh_channel_cancel_forward(session->get(), "127.0.0.1", bound), SSH_OK)
        << ssh_get_error(session->get());
    received.clear();  // channels go before their session
    ::close(client);
    session->disconnect();
  }
}

}  // namespace
}  // namespace tarnvik::ssh
