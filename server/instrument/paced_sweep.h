// paced_sweep.h - a sweep run on the worker thread at the pace of a tick source: the sweep clock
// (sweeplib::SweepClock), on whose grid each tone holds for its dwell from its first frame, so
// that the time a tone takes to set never shifts the later ones.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "exact_sequence.h"
#include "instrument_tone.h"
#include "tick_source.h"
#include "tick_wait.h"

namespace varnel::serve {

/// Lets another thread end a running sweep at once, even while it waits for a deadline.
class SweepStop : public sweeplib::StopWait {
 public:
  void Request();
  /// Sleeps until `until` or a request. \returns false when a stop was requested.
  bool SleepUntil(sweeplib::TickClock::time_point until) override;
  bool Stopped() override { return requested_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> requested_ = false;  // set under mutex_, so that no wait misses it
};

/// How a sweep ended: by its plan or a stop, or at a tone that did not go out (and whether the
/// link was lost with it).
struct SweepEnd {
  bool failed = false;
  sweeplib::ExactTone failedTone{};
  bool linkLost = false;
};

/// Runs `plan`: sets its tones through `setTone`, one per tick of `ticks` (begun at the first
/// tone's frame), calls `progress` after each tone that went out, and returns when the plan
/// ends, a tone fails, or the ticks stop. On the sweep clock a tone that comes late is set at
/// once and the later ones keep to the grid (sweeplib::NextGridDeadline).
SweepEnd RunPacedSweep(
    sweeplib::ExactSequence &plan, const ToneSetter &setTone, sweeplib::TickSource &ticks,
    const std::function<void(const sweeplib::ExactTone &, const ToneOutcome &)> &progress);

}  // namespace varnel::serve
