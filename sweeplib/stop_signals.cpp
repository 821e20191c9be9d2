#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace sweeplib {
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

bool StopSignals::SleepUntil(TickClock::time_point until) {
  for (;;) {
    const auto left = std::max(until - TickClock::now(), TickClock::duration::zero());
    // The signals are blocked, so one that came while a tone was being set is still pending
    // and is taken here at once.
    const timespec timeout = ToTimespec(left);
    stopSignal_ = sigtimedwait(&signals_, nullptr, &timeout);
    if (stopSignal_ > 0) return false;
    stopSignal_ = 0;
    if (errno == EAGAIN && TickClock::now() >= until) return true;
  }
}

bool StopSignals::Stopped() {
  const timespec now{};
  stopSignal_ = std::max(sigtimedwait(&signals_, nullptr, &now), 0);
  return stopSignal_ > 0;
}

}  // namespace sweeplib
