/*
 * Sets each tone of a plan in turn and waits on a tick source for its dwell before asking the plan
 * for the next. The tick grid is begun once, from the first tone's frame. SweepStop wakes that
 * wait from another thread through a mutex and condition variable.
 */
#include "paced_sweep.h"

#include <optional>

#include "sweep_clock.h"

namespace varnel::serve {

void SweepStop::Request() {
  {
    const std::lock_guard lock(mutex_);
    // Setting the flag under the lock means a waiter cannot check it, miss it and then sleep.
    requested_ = true;
  }
  wake_.notify_all();
}

bool SweepStop::SleepUntil(sweeplib::TickClock::time_point until) {
  std::unique_lock lock(mutex_);
  // wait_until gives the predicate's last value, so true (stop requested) becomes false here.
  return !wake_.wait_until(lock, until, [this] { return requested_.load(); });
}

SweepEnd RunPacedSweep(
    sweeplib::ExactSequence &plan, const ToneSetter &setTone, sweeplib::TickSource &ticks,
    const std::function<void(const sweeplib::ExactTone &, const ToneOutcome &)> &progress) {
  using sweeplib::TickClock;
  std::optional<sweeplib::ExactTone> tone = plan.Start();
  bool begun = false;  // not until the first tone went out
  while (tone) {
    // These two readings bracket the first call, so the grid's start can be placed within that
    // interval.
    const TickClock::time_point calledAt = TickClock::now();
    const ToneOutcome outcome = setTone(tone->tenHzSteps, tone->dbm);
    const TickClock::time_point returnedAt = TickClock::now();
    // A tone that did not go out is not passed to progress.
    if (!outcome.sent) return {true, *tone, outcome.linkLost};
    progress(*tone, outcome);
    if (!begun) {
      ticks.Begin(sweeplib::ToneFrameBound(calledAt, returnedAt,
                                           sweeplib::LeastToneTime(outcome.frequencySent)));
    }
    begun = true;
    if (!ticks.WaitForNextTick(tone->dwell)) break;
    tone = plan.Tick();
  }
  return {};
}

}  // namespace varnel::serve
