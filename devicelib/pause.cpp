#include "pause.h"

#include <cerrno>
#include <ctime>

namespace varnel {
namespace {

using std::chrono::nanoseconds;

// A timed sleep wakes up to a few hundred microseconds late (timer slack, scheduling), which over
// the 1024 pauses of a calibration read would add a second. So the sleep ends this much before
// the deadline and the rest is waited out on the clock.
constexpr nanoseconds kWakeEarly = std::chrono::microseconds(250);

nanoseconds MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

timespec ToTimespec(nanoseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  return timespec{static_cast<std::time_t>(seconds.count()),
                  static_cast<long>((time - seconds).count())};
}

}  // namespace

void Pause(nanoseconds duration) {
  const nanoseconds deadline = MonotonicNow() + duration;
  if (duration > kWakeEarly) {
    // An absolute wake-up time keeps a sleep resumed after a signal from drifting later.
    const timespec wake = ToTimespec(deadline - kWakeEarly);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  while (MonotonicNow() < deadline) {
  }
}

}  // namespace varnel
