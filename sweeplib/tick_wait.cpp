/*
 * Waits for a tick deadline in two stages: it sleeps until kTickWakeEarly before it, then
 * busy-polls the clock while checking for a stop.
 */
#include "tick_wait.h"

namespace sweeplib {

bool WaitForTick(TickClock::time_point deadline,
                 const std::function<bool(TickClock::time_point)> &sleepUntil,
                 const std::function<bool()> &stopped) {
  // A false return from the sleep means a stop arrived during it, so the spin is skipped.
  if (!sleepUntil(deadline - kTickWakeEarly)) return false;
  // Spinning makes the return land close to the deadline, at the cost of CPU time during the
  // kTickWakeEarly window.
  while (TickClock::now() < deadline) {
    if (stopped()) return false;
  }
  return true;
}

bool WaitForTick(TickClock::time_point deadline, StopWait &stop) {
  return WaitForTick(
      deadline, [&stop](TickClock::time_point until) { return stop.SleepUntil(until); },
      [&stop] { return stop.Stopped(); });
}

}  // namespace sweeplib
