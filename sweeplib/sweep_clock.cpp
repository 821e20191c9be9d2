/*
 * Finds where a paced sweep's grid starts and where each next deadline falls. SweepClock walks
 * that grid, waiting through the StopWait it was given.
 */
#include "sweep_clock.h"

#include <algorithm>

#include "pause.h"

namespace sweeplib {

TickClock::time_point ToneFrameBound(TickClock::time_point calledAt,
                                     TickClock::time_point returnedAt,
                                     std::chrono::nanoseconds leastToneTime) {
  return std::max(calledAt, returnedAt - leastToneTime);
}

std::chrono::nanoseconds LeastToneTime(bool frequencySent) {
  if (frequencySent) return varnel::kLeastToneTime;
  return varnel::kLeastLevelStepTime;
}

TickClock::time_point NextGridDeadline(TickClock::time_point last, std::chrono::nanoseconds dwell,
                                       TickClock::time_point now) {
  const TickClock::time_point next = last + dwell;
  if (dwell.count() <= 0 || next >= now) return next;
  // A late tick skips whole dwells. With last 0, dwell 10 ms and now 35 ms, next is 10 ms, plus
  // (25 / 10) * 10 = 20 ms, which gives 30 ms, the latest grid point not after now.
  return next + (now - next) / dwell * dwell;
}

bool SweepClock::WaitForNextTick(std::chrono::nanoseconds dwell) {
  deadline_ = NextGridDeadline(deadline_, dwell, TickClock::now());
  return WaitForTick(deadline_, stop_);
}

}  // namespace sweeplib
