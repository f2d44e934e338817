// The AI commands' request threads, in process: a call that waits for a free
// thread spends its own time limit waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>

#include "ai/ai_commands.hpp"
#include "command/dispatcher.hpp"
#include "fake_provider.hpp"
#include "support/test_host.hpp"

namespace tarnvik::ai {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Answer {
  command::Reply reply;
  Clock::duration after;  // since the fixture was made
};

nlohmann::json model_at(std::string url) {
  return {{"id", "m-1"},
          {"api_format", "openai"},
          {"request_url", std::move(url)},
          {"use_full_url", false},
          {"model_id", "m"},
          {"api_key", "k"},
          {"display_name", nullptr},
          {"context_window_input", 1},
          {"context_window_output", 1},
          {"created_at", "2026-01-01T00:00:00.000Z"},
          {"updated_at", "2026-01-01T00:00:00.000Z"}};
}

nlohmann::json chat_at(std::string url) {
  return {{"model", model_at(std::move(url))}, {"messages", nlohmann::json::array()}};
}

class RequestQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    register_ai_commands(table_, {.threads = 1, .chat = 4s, .test = 1s});
  }
  // A finished call's last copy of the handle may still be dropped on a pool
  // thread; closing here makes this thread the runtime's last owner.
  void TearDown() override { app_.close(); }

  std::future<Answer> call(const char* command, nlohmann::json args) {
    auto done = std::make_shared<std::promise<Answer>>();
    auto answer = done->get_future();
    command::Responder responder([done, start = start_](command::Reply r) {
      done->set_value({std::move(r), Clock::now() - start});
    });
    command::InvokeRequest request{command, std::move(args), std::move(responder)};
    EXPECT_TRUE(command::dispatch_invoke(table_, app_, request));
    return answer;
  }

  testing::FakeProvider server_;
  // One runtime thread: the calls reach the request pool in the order made.
  command::AppHandle app_{std::make_shared<testing::TestHost>(""), std::make_shared<command::Runtime>(1)};
  command::CommandTable table_;
  const Clock::time_point start_ = Clock::now();
};

TEST_F(RequestQueue, TimeWaitingForAThreadCountsAgainstTheLimit) {
  // Holds the only thread for 2 s.
  auto busy = call("ai_chat", chat_at(server_.scripted({{"delay_head", 2}})));
  // A 1 s limit, spent in the queue: refused when the thread frees, unsent.
  auto expired = call("ai_test_connection", {{"model", model_at(server_.base())}});
  // A 4 s limit, 2 s of it left when the thread frees: the exchange gets only that.
  auto partial = call("ai_chat", chat_at(server_.scripted({{"delay_head", 10}})));

  const Answer a = busy.get(), b = expired.get(), c = partial.get();
  EXPECT_EQ(a.reply.json, R"({"content":"pong"})");
  // The same text as a time-out on the wire.
  const std::regex timed_out(
      R"re("Request failed: Operation timed out after \d+ milliseconds with 0 bytes received")re");
  EXPECT_FALSE(b.reply.ok);
  EXPECT_TRUE(std::regex_match(b.reply.json, timed_out)) << b.reply.json;
  EXPECT_LT(b.after, 3s);
  EXPECT_FALSE(c.reply.ok);
  EXPECT_TRUE(std::regex_match(c.reply.json, timed_out)) << c.reply.json;
  EXPECT_GT(c.after, 3500ms);
  EXPECT_LT(c.after, 5500ms);

  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) EXPECT_TRUE(r.path.starts_with("/r/")) << r.path;
}

}  // namespace
}  // namespace tarnvik::ai
