// The one clock of paced sweeps: where a late tick's deadline lies, where the grid starts, and
// that the clock keeps to its grid after a late tick.
#include "sweep_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pause.h"

namespace {

using std::chrono::milliseconds;
using sweeplib::kTickWakeEarly;
using sweeplib::NextGridDeadline;
using sweeplib::TickClock;

struct GridCase {
  const char *name;
  milliseconds dwell;
  milliseconds now;       // after the last deadline
  milliseconds expected;  // the next deadline, after the last
};

// The last deadline lies at 0.
constexpr GridCase kGridCases[] = {
    {"on time waits a dwell", milliseconds(100), milliseconds(50), milliseconds(100)},
    {"due just now", milliseconds(100), milliseconds(100), milliseconds(100)},
    {"late by less than a dwell comes at once", milliseconds(100), milliseconds(150),
     milliseconds(100)},
    {"late by more than a dwell stays on the grid", milliseconds(100), milliseconds(250),
     milliseconds(200)},
    {"late by whole dwells lands on the grid", milliseconds(100), milliseconds(300),
     milliseconds(300)},
    {"a zero dwell keeps the last deadline", milliseconds(0), milliseconds(50), milliseconds(0)},
};

TEST(SweepClock, ALateTickComesAtOnceAndTheNextKeepsTheGrid) {
  const TickClock::time_point last = TickClock::now();
  for (const GridCase &c : kGridCases) {
    EXPECT_EQ(NextGridDeadline(last, c.dwell, last + c.now) - last, c.expected) << c.name;
  }
}

TEST(SweepClock, TheGridStartsAtTheFirstFrameOrTheCallIfThatWasLater) {
  const TickClock::time_point calledAt = TickClock::now();
  const milliseconds slow = varnel::kLeastToneTime + milliseconds(40);
  const auto wholeTone = sweeplib::LeastToneTime(true);
  EXPECT_EQ(sweeplib::ToneFrameBound(calledAt, calledAt + slow, wholeTone),
            calledAt + milliseconds(40))
      << "a slow tone's frame went out at least the least tone time before it returned";
  EXPECT_EQ(sweeplib::ToneFrameBound(calledAt, calledAt + milliseconds(1), wholeTone), calledAt)
      << "a tone that returned fast (it failed) went out no earlier than it was called";
}

// A level step's one frame went out at most its own pause before it returned: a grid started
// from the whole tone's 35 ms would begin before that frame, and its next tone come early.
TEST(SweepClock, ALevelStepsGridStartsAtItsAttenuatorFrame) {
  const TickClock::time_point calledAt = TickClock::now();
  const milliseconds returnedAfter(20);
  EXPECT_EQ(
      sweeplib::ToneFrameBound(calledAt, calledAt + returnedAfter, sweeplib::LeastToneTime(false)),
      calledAt + returnedAfter - varnel::kLeastLevelStepTime);
}

/// Sleeps for real, never stopped, and records until when it was asked to sleep.
struct RecordedStop : sweeplib::StopWait {
  std::vector<TickClock::time_point> untils;
  bool SleepUntil(TickClock::time_point until) override {
    untils.push_back(until);
    std::this_thread::sleep_until(until);
    return true;
  }
  bool Stopped() override { return false; }
};

// Begun two and a half dwells ago: the first tick is late and comes at once, on the grid point
// just passed; the one after comes on the next grid point, not a dwell after the late one.
TEST(SweepClock, KeepsItsGridAfterALateTick) {
  constexpr milliseconds kDwell(1000);
  RecordedStop stop;
  sweeplib::SweepClock clock(stop);
  const TickClock::time_point firstFrame = TickClock::now() - kDwell * 5 / 2;
  clock.Begin(firstFrame);
  EXPECT_TRUE(clock.WaitForNextTick(kDwell));
  EXPECT_TRUE(clock.WaitForNextTick(kDwell));
  EXPECT_GE(TickClock::now(), firstFrame + 3 * kDwell);
  EXPECT_EQ(stop.untils,
            (std::vector<TickClock::time_point>{firstFrame + 2 * kDwell - kTickWakeEarly,
                                                firstFrame + 3 * kDwell - kTickWakeEarly}));
}

}  // namespace
