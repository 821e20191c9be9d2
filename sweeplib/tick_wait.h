// tick_wait.h - the wait for a sweep's next tick, shared by every clock that drives a sweep.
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

}  // namespace sweeplib
