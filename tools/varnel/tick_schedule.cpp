#include "tick_schedule.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "tick_wait.h"

namespace varnel::cli {
namespace {

timespec ToTimespec(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return timespec{static_cast<std::time_t>(seconds.count()),
                  static_cast<long>((duration - seconds).count())};
}

}  // namespace

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals_, &previousMask_);
}

StopSignals::~StopSignals() {
  // A signal still pending is taken here, so that unblocking does not end the process.
  const timespec now{};
  while (sigtimedwait(&signals_, nullptr, &now) > 0) {
  }
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

TickSchedule::TickSchedule(std::chrono::milliseconds period, const StopSignals &stop,
                           Clock::time_point anchor)
    : period_(period), stop_(stop), anchor_(anchor) {}

TickSchedule::Clock::time_point TickSchedule::NextDeadline() {
  ++ticks_;
  const Clock::time_point now = Clock::now();
  if (period_.count() > 0 && anchor_ + ticks_ * period_ < now) {
    ticks_ = (now - anchor_) / period_;  // the latest deadline already passed
  }
  return anchor_ + ticks_ * period_;
}

bool TickSchedule::SleepUntil(Clock::time_point until) {
  for (;;) {
    const auto left = std::max(until - Clock::now(), Clock::duration::zero());
    // The signals are blocked, so one that came while a tone was being set is still pending
    // and is taken here at once.
    const timespec timeout = ToTimespec(left);
    stopSignal_ = sigtimedwait(&stop_.signals(), nullptr, &timeout);
    if (stopSignal_ > 0) return false;
    stopSignal_ = 0;
    if (errno == EAGAIN && Clock::now() >= until) return true;
  }
}

bool TickSchedule::StopPending() {
  const timespec now{};
  stopSignal_ = std::max(sigtimedwait(&stop_.signals(), nullptr, &now), 0);
  return stopSignal_ > 0;
}

bool TickSchedule::WaitForNextTick() {
  return sweeplib::WaitForTick(
      NextDeadline(), [this](Clock::time_point until) { return SleepUntil(until); },
      [this] { return StopPending(); });
}

}  // namespace varnel::cli
