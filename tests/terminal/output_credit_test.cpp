#include <gtest/gtest.h>

#include <atomic>

#include "terminal/output_credit.hpp"

namespace tarnvik::terminal {
namespace {

TEST(OutputCredit, SpentCreditStopsReadingUntilThePageCatchesUp) {
  OutputCredit credit;
  std::atomic<int> woken{0};
  credit.open("s", [&] { ++woken; });
  EXPECT_TRUE(credit.available("s"));
  credit.spend("s", OutputCredit::kWindowBytes - 1);
  EXPECT_TRUE(credit.available("s"));
  EXPECT_EQ(credit.spend("s", 100), -99);  // the last chunk may overdraw
  EXPECT_FALSE(credit.available("s"));

  credit.grant("s", 50);  // still overdrawn: the reader stays asleep
  EXPECT_FALSE(credit.available("s"));
  EXPECT_EQ(woken.load(), 0);
  credit.grant("s", 500);
  EXPECT_TRUE(credit.available("s"));
  EXPECT_EQ(woken.load(), 1);
  credit.grant("s", 500);  // not blocked before: no second wake
  EXPECT_EQ(woken.load(), 1);
}

TEST(OutputCredit, PageCannotGrantMoreThanOneWindow) {
  OutputCredit credit;
  credit.open("s", [] {});
  credit.grant("s", 1u << 30);
  EXPECT_EQ(credit.spend("s", OutputCredit::kWindowBytes), 0);
  EXPECT_FALSE(credit.available("s"));
}

TEST(OutputCredit, UnknownAndClosedSessionsAreNotThrottled) {
  OutputCredit credit;
  credit.grant("nobody", 10);  // an ended session's late credit is ignored
  EXPECT_TRUE(credit.available("nobody"));
  credit.open("s", [] {});
  credit.spend("s", OutputCredit::kWindowBytes * 2);
  credit.close("s");
  EXPECT_TRUE(credit.available("s"));
  credit.open("s", [] {});  // a new session under the id starts with a full window
  EXPECT_TRUE(credit.available("s"));
}

}  // namespace
}  // namespace tarnvik::terminal
