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

TEST_F(TerminalOutputTest, AFloodIsHeldForFullBatchesButNeverLongerThanTheFloodDelay) {
  const std::string large(TerminalOutput::kFloodBytes, 'L');
  const auto t0 = Clock::now();
  out.add(large, TerminalOutput::Stream::Out, t0);
  out.pump(true, t0);  // nothing sent before: at once
  ASSERT_EQ(data().size(), 1u);

  // Output right after a large event waits, though the source pauses...
  out.add("a", TerminalOutput::Stream::Out, t0 + 1ms);
  out.pump(true, t0 + 1ms + TerminalOutput::kBatchDelay);
  EXPECT_EQ(data().size(), 1u);
  EXPECT_EQ(out.due_in(t0 + 1ms), TerminalOutput::kFloodDelay);
  // ...until the batch is full, which goes at once,
  out.add(std::string(TerminalOutput::kBatchBytes - 1, 'b'), TerminalOutput::Stream::Out, t0 + 2ms);
  EXPECT_EQ(out.room(), 0u);
  out.pump(false, t0 + 2ms);
  ASSERT_EQ(data().size(), 2u);
  EXPECT_EQ(data()[1].size(), TerminalOutput::kBatchBytes);
  // or for the flood delay at most.
  out.add("c", TerminalOutput::Stream::Out, t0 + 3ms);
  out.pump(true, t0 + 3ms + TerminalOutput::kFloodDelay - 1ms);
  EXPECT_EQ(data().size(), 2u);
  out.pump(true, t0 + 3ms + TerminalOutput::kFloodDelay);
  EXPECT_EQ(data().size(), 3u);

  // After a small event, or a pause longer than the flood delay after a
  // large one, the next output goes as soon as the source pauses: echo is
  // prompt.
  struct Case {
    std::string last;
    std::chrono::milliseconds pause;
  } cases[] = {{"x", 6ms}, {large, TerminalOutput::kFloodDelay + 1ms}, {large, 1s}};
  auto at = t0 + 1min;
  for (const auto& c : cases) {
    out.add(c.last, TerminalOutput::Stream::Out, at);
    out.flush(at);
    const std::size_t sent = data().size();
    at += c.pause;
    out.add("k", TerminalOutput::Stream::Out, at);
    out.pump(true, at);
    ASSERT_EQ(data().size(), sent + 1)
        << c.last.size() << " bytes, then a pause of " << c.pause.count() << " ms";
    EXPECT_EQ(data().back(), "k");
    at += 1min;
  }
}

TEST_F(TerminalOutputTest, RoomIsWhatTheBatchAndTheCreditLeftTake) {
  EXPECT_EQ(out.room(), TerminalOutput::kBatchBytes);
  out.add(std::string(1000, 'a'));
  EXPECT_EQ(out.room(), TerminalOutput::kBatchBytes - 1000);
  out.flush();
  // 5000 units of credit left: no more may be read than they cover.
  output_credit(t.app)->spend("s1", static_cast<std::size_t>(OutputCredit::kWindowBytes) - 1000 - 5000);
  EXPECT_EQ(out.room(), 5000u);
  out.add("\xE2\x82\xAC");  // three bytes, one unit: counted as three
  EXPECT_EQ(out.room(), 4997u);
  out.add(std::string(4997, 'b'));
  EXPECT_EQ(out.room(), 0u);
  // Nothing more can join the batch: it goes however recent the last send,
  // spending 4998 units.
  out.pump(false, Clock::now());
  EXPECT_EQ(data().size(), 2u);
  EXPECT_EQ(out.room(), 2u);
  output_credit(t.app)->spend("s1", 2);
  EXPECT_FALSE(out.may_read());
  EXPECT_EQ(out.room(), 0u);
  output_credit(t.app)->grant("s1", 64 * 1024);
  EXPECT_EQ(out.room(), 64u * 1024);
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
