// TerminalOutput: payload text, UTF-8 carry between reads, batching.
#include <gtest/gtest.h>

#include "event_host.hpp"
#include "terminal/terminal_output.hpp"

namespace tarnvik::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = TerminalOutput::Clock;

TEST(TerminalOutputPayloadTest, EscapesControlCharactersTheWayThePageExpects) {
  struct Case {
    std::string data, json;
  } cases[] = {
      {"\x1b[0m", "\\u001b[0m"},     {"a\r\nb", "a\\r\\nb"},           {"\t\b\f\"\\", "\\t\\b\\f\\\"\\\\"},
      {"\x01\x7f/", "\\u0001\x7f/"}, {"\xE2\x82\xAC", "\xE2\x82\xAC"}, {"", ""},
  };
  testing::TestApp t{/*auto_grant=*/false};
  TerminalOutput out{t.app, "id-1", [] {}};
  for (const auto& c : cases) {
    out.add(c.data);
    out.flush();
  }
  // An empty chunk is never sent.
  const auto events = t.host->events();
  ASSERT_EQ(events.size(), std::size(cases) - 1);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "terminal-data");
    EXPECT_EQ(events[i].payload, "{\"session_id\":\"id-1\",\"data\":\"" + cases[i].json + "\"}");
  }
}

class TerminalOutputTest : public ::testing::Test {
 protected:
  testing::TestApp t{/*auto_grant=*/false};
  int wakes = 0;
  TerminalOutput out{t.app, "s1", [this] { ++wakes; }};

  std::vector<std::string> data() const {
    std::vector<std::string> out_data;
    for (const auto& e : t.host->events()) {
      out_data.push_back(nlohmann::json::parse(e.payload).at("data").get<std::string>());
    }
    return out_data;
  }
};

TEST_F(TerminalOutputTest, SplitCharacterWaitsForItsLastByte) {
  out.add("a\xE2");
  out.flush();
  out.add("\x82");
  out.flush();  // nothing whole yet: no event
  out.add(
      "\xAC"
      "b");
  out.flush();
  out.add("\xF0\x9F");
  out.finish();  // the stream ended inside a character
  EXPECT_EQ(data(), (std::vector<std::string>{"a",
                                              "\xE2\x82\xAC"
                                              "b",
                                              "\xEF\xBF\xBD"}));
}

TEST_F(TerminalOutputTest, InvalidBytesBecomeOneReplacementPerMaximalSubpart) {
  out.add(
      "\xff"
      "x"
      "\xE2\x82"
      "y"
      "\xC0\xAF");
  out.finish();
  EXPECT_EQ(data(), (std::vector<std::string>{"\xEF\xBF\xBD"
                                              "x"
                                              "\xEF\xBF\xBD"
                                              "y"
                                              "\xEF\xBF\xBD\xEF\xBF\xBD"}));
}

TEST_F(TerminalOutputTest, IdleOutputGoesAtOnceBurstsAreBatched) {
  const auto t0 = Clock::now();
  out.add("echo");
  out.pump(true, t0);
  ASSERT_EQ(data().size(), 1u);  // nothing sent before: immediate

  // Right after a send, more output waits for the batch delay...
  const auto t1 = Clock::now();
  out.add("1");
  out.pump(true, t1);
  out.add("2");
  out.pump(false, t1);
  EXPECT_EQ(data().size(), 1u);
  auto due = out.due_in(t1);
  ASSERT_TRUE(due);
  EXPECT_LE(*due, TerminalOutput::kBatchDelay);
  // ...and goes out as one event once it is due.
  out.pump(true, t1 + TerminalOutput::kBatchDelay + 1ms);
  EXPECT_EQ(data(), (std::vector<std::string>{"echo", "12"}));
  EXPECT_FALSE(out.due_in(Clock::now()));

  // A full batch goes at once, however recent the last send.
  out.add(std::string(TerminalOutput::kBatchBytes, 'z'));
  out.pump(false, Clock::now());
  EXPECT_EQ(data().size(), 3u);
}

TEST_F(TerminalOutputTest, EventsSpendCreditAndGrantsWake) {
  EXPECT_TRUE(out.may_read());
  out.add(std::string(static_cast<std::size_t>(OutputCredit::kWindowBytes), 'x'));
  out.flush();
  EXPECT_FALSE(out.may_read());
  EXPECT_EQ(wakes, 0);
  output_credit(t.app)->grant("s1", 1000);
  EXPECT_TRUE(out.may_read());
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace tarnvik::terminal
