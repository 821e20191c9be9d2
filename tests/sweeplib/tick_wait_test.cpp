// The wait for a sweep's tick: a timed sleep that ends early, then the clock spun out to the
// deadline, with a stop taken at either stage.
#include "tick_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using sweeplib::kTickWakeEarly;
using sweeplib::TickClock;
using sweeplib::WaitForTick;

/// Sleeps for real and records until when it was asked to sleep.
struct RecordedSleep {
  std::vector<TickClock::time_point> untils;
  bool operator()(TickClock::time_point until) {
    untils.push_back(until);
    std::this_thread::sleep_until(until);
    return true;
  }
};

TEST(TickWait, SleepsToJustBeforeTheDeadlineAndReturnsNotBeforeIt) {
  for (const milliseconds ahead : {milliseconds(0), milliseconds(1), milliseconds(20)}) {
    RecordedSleep sleep;
    int stopChecks = 0;
    const TickClock::time_point deadline = TickClock::now() + ahead;
    EXPECT_TRUE(WaitForTick(deadline, std::ref(sleep), [&] { return ++stopChecks, false; }));
    EXPECT_GE(TickClock::now(), deadline) << ahead.count() << " ms";
    ASSERT_EQ(sleep.untils.size(), 1u);
    EXPECT_EQ(sleep.untils[0], deadline - kTickWakeEarly) << "the sleep must end early";
  }
}

TEST(TickWait, AStopDuringTheSleepEndsTheWaitWithoutSpinning) {
  bool asked = false;
  const auto stoppedSleep = [](TickClock::time_point) { return false; };
  EXPECT_FALSE(WaitForTick(TickClock::now() + std::chrono::hours(1), stoppedSleep,
                           [&] { return asked = true; }));
  EXPECT_FALSE(asked);
}

// The deadline is an hour away and the sleep returns at once: only the stop taken while the
// clock is spun out can end this wait.
TEST(TickWait, AStopWhileSpinningEndsTheWaitBeforeTheDeadline) {
  const TickClock::time_point deadline = TickClock::now() + std::chrono::hours(1);
  int checks = 0;
  EXPECT_FALSE(WaitForTick(
      deadline, [](TickClock::time_point) { return true; }, [&] { return ++checks == 3; }));
  EXPECT_EQ(checks, 3);
  EXPECT_LT(TickClock::now(), deadline);
}

}  // namespace
