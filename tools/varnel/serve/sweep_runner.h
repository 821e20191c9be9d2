// sweep_runner.h - a sweep run on the worker thread against the clock: each tone held for its
// dwell, counted from its first frame on a grid of CLOCK_MONOTONIC deadlines, so that the time a
// tone takes to set never shifts the later ones.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "instrument_tone.h"
#include "sweep_plan.h"

namespace varnel::serve {

/// Lets another thread end a running sweep at once, even while it waits for a deadline.
class SweepStop {
 public:
  void Request();
  /// Waits until `deadline` (to within microseconds: sweeplib::WaitForTick) or a request.
  /// \returns false when a stop was requested.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> requested_ = false;  // set under mutex_, so that no wait misses it
};

/// How a sweep ended: by its plan or a stop, or at a tone that did not go out.
struct SweepEnd {
  bool failed = false;
  PlannedTone failedTone{};
};

/// Runs `plan`: sets its tones through `setTone`, calls `progress` after each tone that went
/// out, and returns when the plan ends, a tone fails, or `stop` is requested. A tone whose
/// deadline passed more than a whole dwell ago is set at once and the grid starts again from
/// there: ticks never queue up.
SweepEnd RunSweep(SweepPlan &plan, const ToneSetter &setTone, SweepStop &stop,
                  const std::function<void(const PlannedTone &, const ToneOutcome &)> &progress);

}  // namespace varnel::serve
