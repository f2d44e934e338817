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
    // The page has kept up.
    output_credit(t.app)->grant("s1", static_cast<std::size_t>(OutputCredit::kWindowBytes));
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
  // After a pause a batch is kFloodBytes.
  EXPECT_EQ(out.room(), TerminalOutput::kFloodBytes);
  out.add(std::string(1000, 'a'));
  EXPECT_EQ(out.room(), TerminalOutput::kFloodBytes - 1000);
  out.flush();
  // 5000 units of credit left: no more may be read than they cover.
  output_credit(t.app)->spend("s1", static_cast<std::size_t>(OutputCredit::kWindowBytes) - 1000 - 5000);
  EXPECT_EQ(out.room(), 5000u);
  out.add("\xE2\x82\xAC");  // three bytes, one unit of credit
  EXPECT_EQ(out.room(), 4999u);
  out.add(std::string(4999, 'b'));
  EXPECT_EQ(out.room(), 0u);
  EXPECT_FALSE(out.may_read());
  // The held text has spent its credit; with nearly the window on its way
  // the batch waits for the page's grant, which wakes the reader and makes
  // room up to a full batch.
  EXPECT_EQ(output_credit(t.app)->left("s1"), 0);
  out.pump(false, Clock::now());
  EXPECT_EQ(data().size(), 1u);
  output_credit(t.app)->grant("s1", 64 * 1024);
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(out.may_read());
  EXPECT_EQ(out.room(), TerminalOutput::kFloodBytes - 5002);
  out.flush();
  EXPECT_EQ(data().back(), "\xE2\x82\xAC" + std::string(4999, 'b'));
}

TEST_F(TerminalOutputTest, AFloodStartsWithSmallEventsThenFullBatches) {
  // A source that always has more: each event is as large as the batch allows.
  auto at = Clock::now() + 1min;  // ahead of the clock that stamps the sends
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 8; ++i) {
    out.add(std::string(out.room(at), 'x'), TerminalOutput::Stream::Out, at);
    out.pump(false, at);
    ASSERT_EQ(data().size(), sizes.size() + 1) << "event " << i << " is not due at once";
    sizes.push_back(data().back().size());
    // The page keeps up.
    output_credit(t.app)->grant("s1", sizes.back());
    at += 1ms;
  }
  constexpr std::size_t small = TerminalOutput::kFloodBytes, full = TerminalOutput::kBatchBytes;
  static_assert(TerminalOutput::kRampBytes == 4 * small);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{small, small, small, small, full, full, full, full}));

  // A pause longer than the flood delay starts over.
  EXPECT_EQ(out.room(at), full);
  at += TerminalOutput::kFloodDelay;
  EXPECT_EQ(out.room(at), small);
}

TEST_F(TerminalOutputTest, AFloodBatchWaitsLongerWhileThePageIsFarBehind) {
  const auto t0 = Clock::now();
  struct Case {
    std::size_t in_flight;
    std::chrono::milliseconds wait;
  } cases[] = {
      {0, TerminalOutput::kFloodDelay},
      {TerminalOutput::kBehindBytes, TerminalOutput::kFloodDelay},
      {TerminalOutput::kBehindBytes + 1, TerminalOutput::kBehindDelay},
      // No credit left at all: the batch waits for the page's next grant.
      {static_cast<std::size_t>(OutputCredit::kWindowBytes) - 100, TerminalOutput::kBehindDelay},
  };
  auto at = t0;
  for (const auto& c : cases) {
    // A large event just sent, and as much on its way as the case says.
    out.add(std::string(TerminalOutput::kFloodBytes, 'L'), TerminalOutput::Stream::Out, at);
    out.flush(at);
    output_credit(t.app)->grant("s1", static_cast<std::size_t>(OutputCredit::kWindowBytes));
    output_credit(t.app)->spend("s1", c.in_flight);
    out.add(std::string(100, 'p'), TerminalOutput::Stream::Out, at + 1ms);
    EXPECT_EQ(out.due_in(at + 1ms), c.wait) << c.in_flight << " units on their way";
    const std::size_t sent = data().size();
    out.pump(true, at + 1ms + c.wait - 1ms);
    EXPECT_EQ(data().size(), sent) << c.in_flight << " units on their way";
    out.pump(true, at + 1ms + c.wait);
    EXPECT_EQ(data().size(), sent + 1) << c.in_flight << " units on their way";
    at += 1min;
  }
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
