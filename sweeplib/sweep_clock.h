// sweep_clock.h - the one clock of every paced sweep: the tool's, the server's, and any later
// front's. Ticks keep to a grid of CLOCK_MONOTONIC deadlines that starts at the first tone's
// frame, so the time a tone takes to set never shifts the later ones.
#pragma once

#include <chrono>

#include "tick_source.h"
#include "tick_wait.h"

namespace sweeplib {

/// A moment at or just after the first frame of a tone that was set between `calledAt` and
/// `returnedAt` and went out, taking at least `leastToneTime` from that frame on (a whole tone's
/// kLeastToneTime, or kLeastLevelStepTime when its attenuator frame went out alone): where a
/// sweep's grid starts, so that no later tone is early.
TickClock::time_point ToneFrameBound(TickClock::time_point calledAt,
                                     TickClock::time_point returnedAt,
                                     std::chrono::nanoseconds leastToneTime);

/// The least time a tone takes from its first frame on: kLeastToneTime when its frequency frame
/// went out, else (a level step) kLeastLevelStepTime.
std::chrono::nanoseconds LeastToneTime(bool frequencySent);

/// The deadline `dwell` after `last` on the grid. One that has passed by `now` gives the latest
/// grid point not after `now` instead: a late tick comes at once, and the deadlines that passed
/// meanwhile are dropped, as the window's timer drops them, so that ticks never queue up and
/// the later ones stay on the grid. A dwell of zero keeps `last`.
TickClock::time_point NextGridDeadline(TickClock::time_point last, std::chrono::nanoseconds dwell,
                                       TickClock::time_point now);

/// Ticks on the grid of NextGridDeadline, waited for to within microseconds (WaitForTick), each
/// wait ending at once when `stop` says so.
class SweepClock : public TickSource {
 public:
  explicit SweepClock(StopWait &stop) : stop_(stop) {}

  void Begin(TickClock::time_point firstFrame) override { deadline_ = firstFrame; }
  bool WaitForNextTick(std::chrono::nanoseconds dwell) override;

 private:
  StopWait &stop_;
  TickClock::time_point deadline_{};
};

}  // namespace sweeplib
