// tick_source.h - what a paced sweep waits on between two tones.
#pragma once

#include <chrono>

#include "tick_wait.h"

namespace sweeplib {

/// The pace of a sweep: the clock (SweepClock) today; a trigger can take its place, since a
/// sweep asks no more of it than to be told when its next tone is due and whether to stop.
class TickSource {
 public:
  virtual ~TickSource() = default;
  /// The first tone went out, its frequency frame at `firstFrame` (ToneFrameBound).
  virtual void Begin(TickClock::time_point firstFrame) = 0;
  /// Waits until the tone after one that holds for `dwell` is due. \returns true then; false,
  /// at once, when a stop is pending or comes meanwhile.
  virtual bool WaitForNextTick(std::chrono::nanoseconds dwell) = 0;
};

}  // namespace sweeplib
