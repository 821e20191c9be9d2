/*
 * Runs a sweep plan against steady_clock deadlines and lets another thread cut a wait short.
 * RunSweep sets each tone, reports it, then sleeps in SweepStop::WaitUntil until that tone's
 * deadline before asking the plan for the next. Request sets the shared flag and wakes the
 * sleeper, so a stop ends a wait at once.
 */
#include "sweep_runner.h"

#include <optional>

#include "pause.h"
#include "tick_wait.h"

namespace varnel::serve {

void SweepStop::Request() {
  {
    const std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_all();
}

bool SweepStop::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  const auto sleepUntil = [this](std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    // True when the deadline came with no request; false when a request woke it.
    return !wake_.wait_until(lock, until, [this] { return requested_.load(); });
  };
  return sweeplib::WaitForTick(deadline, sleepUntil, [this] { return requested_.load(); });
}

SweepEnd RunSweep(SweepPlan &plan, const ToneSetter &setTone, SweepStop &stop,
                  const std::function<void(const PlannedTone &, const ToneOutcome &)> &progress) {
  using Clock = std::chrono::steady_clock;
  std::optional<PlannedTone> tone = plan.Start();
  std::optional<Clock::time_point> deadline;  // none until the first tone went out
  while (tone) {
    const Clock::time_point calledAt = Clock::now();
    const ToneOutcome outcome = setTone(tone->tenHzSteps, tone->dbm);
    const Clock::time_point returnedAt = Clock::now();
    // A tone that did not go out ends the sweep at once, with no progress call.
    if (!outcome.sent) return {true, *tone};
    progress(*tone, outcome);
    if (!deadline) deadline = ToneFrameBound(calledAt, returnedAt);  // the first tone's frame
    *deadline += tone->dwell;
    const Clock::time_point now = Clock::now();
    // Dwell 10 ms with the deadline already 25 ms past: 25 > 10, so the deadline becomes now, the
    // wait returns at once, and the grid restarts from here.
    if (now - *deadline > tone->dwell) deadline = now;
    if (!stop.WaitUntil(*deadline)) break;
    tone = plan.Tick();
  }
  return {};
}

}  // namespace varnel::serve
