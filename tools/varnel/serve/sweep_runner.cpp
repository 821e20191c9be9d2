#include "sweep_runner.h"

#include <optional>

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
    return !wake_.wait_until(lock, until, [this] { return requested_.load(); });
  };
  return sweeplib::WaitForTick(deadline, sleepUntil, [this] { return requested_.load(); });
}

SweepEnd RunSweep(SweepPlan &plan, const ToneSetter &setTone, SweepStop &stop,
                  const std::function<void(const PlannedTone &, const ToneOutcome &)> &progress) {
  using Clock = std::chrono::steady_clock;
  std::optional<PlannedTone> tone = plan.Start();
  Clock::time_point deadline = Clock::now();
  while (tone) {
    const ToneOutcome outcome = setTone(tone->tenHzSteps, tone->dbm);
    if (!outcome.sent) return {true, *tone};
    progress(*tone, outcome);
    deadline += tone->dwell;
    const Clock::time_point now = Clock::now();
    if (now - deadline > tone->dwell) deadline = now;
    if (!stop.WaitUntil(deadline)) break;
    tone = plan.Tick();
  }
  return {};
}

}  // namespace varnel::serve
