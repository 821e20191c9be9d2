// tick_wait.h - the wait for a sweep's next tick and the stop that ends it early: what the sweep
// clock (sweep_clock.h) is made of, and what a trigger that paces a sweep instead can share.
#pragma once

#include <chrono>
#include <functional>

namespace sweeplib {

using TickClock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

/** How long before a tick's deadline the timed sleep ends. A timed sleep of an idle thread wakes
 *  a quarter of a millisecond late on a virtual machine (timer slack, idle states, the host's
 *  scheduler); the rest of the wait is spun out on the clock, so that ticks land within
 *  microseconds of their grid at a cost of this much CPU time per tick. */
inline constexpr std::chrono::microseconds kTickWakeEarly{500};

/** Waits for `deadline`: `sleepUntil(t)` sleeps until t (\returns false when a stop came
 *  meanwhile), then the last kTickWakeEarly are spun out, asking `stopped()` (which must not
 *  block) between clock reads. \returns true at the deadline, false as soon as a stop shows. */
bool WaitForTick(TickClock::time_point deadline,
                 const std::function<bool(TickClock::time_point)> &sleepUntil,
                 const std::function<bool()> &stopped);

/// What ends a sweep's wait early: a signal for the tool, a request from another thread for a
/// server. Each front says once how a stop reaches it; every wait of a sweep asks it.
class StopWait {
 public:
  virtual ~StopWait() = default;
  /// Sleeps until `until`. \returns false as soon as a stop is pending or comes meanwhile.
  virtual bool SleepUntil(TickClock::time_point until) = 0;
  /// \returns whether a stop is pending; never blocks.
  virtual bool Stopped() = 0;
};

/// WaitForTick with the sleep and the stop of `stop`.
bool WaitForTick(TickClock::time_point deadline, StopWait &stop);

}  // namespace sweeplib
