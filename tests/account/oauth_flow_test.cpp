// Starting a sign-in and the loopback listener, over real sockets on a port
// of the test's own choosing and with short listener times.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "account/callback_request.hpp"
#include "account/oauth_flow.hpp"
#include "account/url_encoding.hpp"
#include "account/token_exchange.hpp"
#include "command/app_handle.hpp"
#include "loopback_client.hpp"

namespace tarnvik::account {
namespace {

using namespace std::chrono_literals;
using testing::connect_loopback;
using testing::exchange_raw;

// Gathers the texts the code under test logs so a test can compare them in order. The mutex is
// there because the listener logs from the runtime's threads while the test thread reads.
class LogLines {
 public:
  LogSink sink() {
    // The level is dropped, and the text is copied into a string because a view need not outlast
    // the call.
    return [this](LogLevel, std::string_view text) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(text);
    };
  }
  // Returns a copy made under the lock, so a test can index and compare it while logging goes on.
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class OAuthFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.records = records_;
    context_.pool = runtime_.executor();
    context_.endpoint = {boost::asio::ip::address_v4::loopback(), port_};
    // The time bounds in the tests rest on these two values. A silent client must be dropped near
    // 400 ms, clearly before the listener itself ends at 1500 ms, so changing either one means
    // changing the bounds below.
    context_.times = {.life = 1500ms, .read = 400ms};
    context_.log = log_.sink();
  }

  std::string query_param(const std::string& url, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(url, m, std::regex("[?&]" + key + "=([^&]*)"))) return "<none>";
    return m[1];
  }

  // Waits until a connect is refused: the listener has closed its socket.
  bool port_closes_within(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Each probe is a real connection the listener may accept, so it is closed at once and sends
      // nothing.
      auto fd = connect_loopback(port_);
      if (!fd) return true;
      ::close(*fd);
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  command::Runtime runtime_{4};
  std::shared_ptr<OAuthRecords> records_ = std::make_shared<OAuthRecords>();
  // Picked per test, so a test does not depend on the fixed port named in the redirect address.
  std::uint16_t port_ = testing::free_loopback_port();
  FlowContext context_;
  LogLines log_;
  config::AppConfig config_{"client-123.apps.example", std::string("s3cret")};
};

// The challenge is the unpadded base64url form of a 32-byte SHA-256 digest: 256 bits at 6 per
// character round up to 43. The verifier is random, hence the twenty rounds.
TEST(Pkce, VerifierAndChallengeHaveTheirLengthsAndAlphabet) {
  const std::regex url_safe("^[A-Za-z0-9_-]+$");
  for (int i = 0; i < 20; ++i) {
    const std::string verifier = generate_pkce_verifier();
    EXPECT_EQ(verifier.size(), 64u);
    EXPECT_TRUE(std::regex_match(verifier, url_safe)) << verifier;
    EXPECT_EQ(pkce_challenge(verifier).size(), 43u);
  }
  EXPECT_NE(generate_pkce_verifier(), generate_pkce_verifier());
  // Worked out independently (Python's hashlib and urlsafe_b64encode).
  const std::string verifier = std::string(20, 'Q') + "-_" + [] {
    std::string s;
    for (int i = 0; i < 21; ++i) s += "z9";
    return s;
  }();
  EXPECT_EQ(pkce_challenge(verifier), "LE7qYYCcPnqcSjrAo2Z7pLlreCzCMUJteb8CorPt74c");
}

// The redirect address holds port 8419 although no port is passed in. The flow tests below listen
// on another port, so they send their callbacks to `port_` themselves instead of following the
// URL.
TEST(AuthorizationUrl, ParametersComeInOrderWithTheirEncodings) {
  EXPECT_EQ(authorization_url("id.apps", "5e4c6a9e-0000-4000-8000-000000000000", "abc-_XYZ"),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id.apps"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8419%2Foauth%2Fcallback"
            "&scope=openid%20email%20profile%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file"
            "&response_type=code&state=5e4c6a9e-0000-4000-8000-000000000000"
            "&access_type=offline&prompt=consent&code_challenge=abc-_XYZ&code_challenge_method=S256");
  // Space becomes %20, not "+", "~" stays as it is, and "é" is encoded as its two UTF-8 bytes.
  EXPECT_EQ(percent_encode_component("a b~é/"), "a%20b~%C3%A9%2F");
}

TEST_F(OAuthFlowTest, StartListensRemembersTheFlowAndEmptiesTheSlot) {
  // A pair left over from an earlier sign-in. If the start did not clear it, the next wait could
  // take it as its own answer.
  records_->callback.replace({"old", "old"});
  auto started = start_oauth_flow(context_, config_);
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(records_->callback.take());
  EXPECT_TRUE(std::regex_match(
      started->state, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
  EXPECT_EQ(query_param(started->url, "state"), started->state);
  EXPECT_EQ(query_param(started->url, "client_id"), config_.client_id);
  EXPECT_EQ(started->url.find("s3cret"), std::string::npos);
  auto pending = records_->pending.take();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->state, started->state);
  // The URL carries just the challenge. The verifier stays in the pending record until the
  // exchange, so the two must belong together.
  EXPECT_EQ(query_param(started->url, "code_challenge"), pkce_challenge(pending->verifier));
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"[OAuth] callback server listening on 127.0.0.1:" +
                                                   std::to_string(port_)});
}

TEST_F(OAuthFlowTest, ASecondStartReusesTheListenerAndForgetsTheFirstFlow) {
  auto first = start_oauth_flow(context_, config_);
  auto second = start_oauth_flow(context_, config_);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->state, second->state);
  EXPECT_NE(query_param(first->url, "code_challenge"), query_param(second->url, "code_challenge"));
  EXPECT_EQ(log_.lines().at(1),
            "[OAuth] callback server already running on " + std::to_string(port_) + "; reusing it");

  // The listener serves the second sign-in; only its state can be exchanged.
  EXPECT_EQ(exchange_raw(port_, "GET /oauth/callback?code=c&state=" + second->state + " HTTP/1.1\r\n\r\n"),
            callback_answer(CallbackAnswer::Success));
  // Both addresses point at a local port, so an exchange that wrongly got past the state check
  // would fail here and not reach a real service.
  GoogleCalls offline{.token_url = "https://127.0.0.1:1/token", .userinfo_url = "https://127.0.0.1:1/u"};
  auto stale = exchange_oauth_code(*records_, config_, "c", first->state, offline);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), "OAuth state mismatch \u2014 possible CSRF; aborting.");
  // The mismatch ended the pending sign-in too.
  auto again = exchange_oauth_code(*records_, config_, "c", second->state, offline);
  ASSERT_FALSE(again);
  // The second state was the right one, so this error, and not a mismatch, shows that the failed
  // attempt had already used up the pending record.
  EXPECT_EQ(again.error(), "No PKCE verifier for this OAuth flow.");
}

TEST_F(OAuthFlowTest, AnotherBindFailureIsReportedAndKeepsThePendingFlow) {
  records_->pending.replace({"kept", "v"});
  // 127.0.0.2 is loopback too, but an address this host does not own is not.
  context_.endpoint = {boost::asio::ip::make_address_v4("192.0.2.1"), port_};
  auto started = start_oauth_flow(context_, config_);
  ASSERT_FALSE(started);
  // A port already held by the listener leads to reuse, as in the test above. Other bind errors
  // come back as text with the system's reason.
  EXPECT_EQ(started.error(),
            "Failed to bind to port " + std::to_string(port_) + ": Cannot assign requested address");
  EXPECT_EQ(records_->pending.take()->state, "kept");
}

TEST_F(OAuthFlowTest, ListenerAnswersEachConnectionOnceThenStopsAfterACapture) {
  ASSERT_TRUE(start_oauth_flow(context_, config_));
  EXPECT_EQ(exchange_raw(port_, "GET /favicon.ico HTTP/1.1\r\n\r\n"),
            callback_answer(CallbackAnswer::NotFound));
  EXPECT_EQ(exchange_raw(port_, "GET /oauth/callback?code&state=s HTTP/1.1\r\n\r\n"),
            callback_answer(CallbackAnswer::Failure));
  EXPECT_FALSE(records_->callback.take());
  EXPECT_EQ(exchange_raw(port_, "GET /oauth/callback?code=a%2Fb&state=x HTTP/1.1\r\nHost: x\r\n\r\n"),
            callback_answer(CallbackAnswer::Success));
  // With a zero time-out the wait still looks at the slot once. The pair is already there, because
  // the slot is filled before the answer is sent.
  auto pair = wait_for_oauth_callback(*records_, 0s);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->code, "a/b");
  EXPECT_EQ(pair->state, "x");
  EXPECT_TRUE(port_closes_within(1000ms));
  EXPECT_EQ(log_.lines().back(), "[OAuth] callback captured; shutting down callback server");
}

TEST_F(OAuthFlowTest, OnlyOneReadOfAtMost2048BytesIsLookedAt) {
  ASSERT_TRUE(start_oauth_flow(context_, config_));
  // The marker after the first 2048 bytes is never seen.
  std::string request(2048, 'x');
  request += "GET /oauth/callback?code=c&state=s HTTP/1.1\r\n\r\n";
  EXPECT_EQ(exchange_raw(port_, request), callback_answer(CallbackAnswer::NotFound));
  // A request split over two writes: only the first part counts.
  auto fd = connect_loopback(port_);
  ASSERT_TRUE(fd);
  ::send(*fd, "GET /oauth/callback?co", 22, MSG_NOSIGNAL);
  // Long enough for the listener to read the first part alone, and well inside its 400 ms read
  // time.
  std::this_thread::sleep_for(100ms);
  ::send(*fd, "de=c&state=s HTTP/1.1\r\n\r\n", 25, MSG_NOSIGNAL);
  // The first 22 bytes already hold the whole marker and the query "co". That makes it a callback
  // without a code, so the answer is Failure and not NotFound.
  EXPECT_EQ(testing::read_all(*fd), callback_answer(CallbackAnswer::Failure));
  ::close(*fd);
}

TEST_F(OAuthFlowTest, ASilentClientIsClosedWithoutAnAnswerAfterTheReadTime) {
  ASSERT_TRUE(start_oauth_flow(context_, config_));
  auto fd = connect_loopback(port_);
  ASSERT_TRUE(fd);
  const auto start = std::chrono::steady_clock::now();
  // An empty result could also mean that the client's own 3000 ms ran out. The upper bound below
  // rules that out.
  EXPECT_EQ(testing::read_all(*fd, 3000), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 350ms);
  // Below the listener's 1500 ms life, so the close came from the read time and not from the
  // listener ending.
  EXPECT_LT(waited, 1400ms);
  ::close(*fd);
  // The listener itself is still serving.
  EXPECT_EQ(exchange_raw(port_, "GET / HTTP/1.1\r\n\r\n"), callback_answer(CallbackAnswer::NotFound));
}

TEST_F(OAuthFlowTest, ThePortIsFreeAgainAfterTheListenersLife) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_oauth_flow(context_, config_));
  std::this_thread::sleep_for(200ms);
  auto fd = connect_loopback(port_);
  ASSERT_TRUE(fd) << "listening during its life";
  ::close(*fd);
  ASSERT_TRUE(port_closes_within(3000ms));
  // `start` was taken before the listener began, so the span covers its whole 1500 ms life, less
  // 100 ms of tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
  EXPECT_EQ(log_.lines().back(), "[OAuth] callback server deadline elapsed; releasing port");
  // The next start binds a new listener rather than reusing.
  ASSERT_TRUE(start_oauth_flow(context_, config_));
  EXPECT_EQ(log_.lines().back(), "[OAuth] callback server listening on 127.0.0.1:" + std::to_string(port_));
}

TEST_F(OAuthFlowTest, WaitPollsUntilAPairArrivesOrTheTimeOutPasses) {
  auto none = wait_for_oauth_callback(*records_, 0s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "OAuth callback timeout");

  const auto start = std::chrono::steady_clock::now();
  auto late = wait_for_oauth_callback(*records_, 1s);
  EXPECT_FALSE(late);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);

  // Fills the slot directly without raising `captured`, so the wait has to find the pair by
  // looking again.
  std::thread filler([&] {
    std::this_thread::sleep_for(250ms);
    records_->callback.replace({"c", "s"});
  });
  auto got = wait_for_oauth_callback(*records_, 5s);
  // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the program.
  filler.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, "c");
  EXPECT_FALSE(records_->callback.take()) << "the wait takes the pair out";
}

TEST_F(OAuthFlowTest, AWaitForOneSignInEndsWhenItIsCancelledOrReplaced) {
  auto first = start_oauth_flow(context_, config_);
  ASSERT_TRUE(first);
  // The sign-in it waits for is pending: the pair is taken as usual.
  records_->callback.replace({"c", first->state});
  auto got = wait_for_oauth_callback(*records_, 5s, 10ms, first->state);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, "c");

  // Runs `action` on another thread 150 ms into a wait for `state` and returns what the wait gave.
  // The wait could last 30 s, so ending within 2 s shows that the action ended it.
  const auto ends_after = [&](const std::string& state, auto&& action) {
    const auto start = std::chrono::steady_clock::now();
    std::thread other([&] {
      std::this_thread::sleep_for(150ms);
      action();
    });
    auto result = wait_for_oauth_callback(*records_, 30s, 10ms, state);
    // The join also makes what `action` wrote, such as `third_state`, ready to read once this
    // returns.
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    return result;
  };
  auto cancelled = ends_after(first->state, [&] { cancel_oauth_flow(*records_); });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), kSignInCancelled);
  EXPECT_FALSE(records_->pending.take()) << "a cancelled sign-in cannot be exchanged";

  // A newer start replaces the pending sign-in: the old wait leaves its callback alone.
  auto second = start_oauth_flow(context_, config_);
  ASSERT_TRUE(second);
  std::string third_state;
  auto replaced = ends_after(second->state, [&] {
    auto third = start_oauth_flow(context_, config_);
    ASSERT_TRUE(third);
    third_state = third->state;
    // Must follow the start, which empties the slot. The older wait may still be running when this
    // pair arrives and has to leave it, since it belongs to another state.
    records_->callback.replace({"new", third_state});
  });
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), kSignInCancelled);
  // A zero time-out is enough: the pair must still be in the slot if the replaced wait did not
  // take it.
  auto newest = wait_for_oauth_callback(*records_, 0s, 10ms, third_state);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->code, "new");

  // A cancel before the wait begins ends it at once.
  cancel_oauth_flow(*records_);
  auto late = wait_for_oauth_callback(*records_, 30s, 10ms, third_state);
  ASSERT_FALSE(late);
  // The error tells a cancel from a time-out, which would give "OAuth callback timeout" after 30
  // s.
  EXPECT_EQ(late.error(), kSignInCancelled);
}

}  // namespace
}  // namespace tarnvik::account
