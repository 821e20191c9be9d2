// tick_schedule.h - a sweep's ticks on a fixed grid of CLOCK_MONOTONIC deadlines, and the
// signals that end a sweep.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>

namespace varnel::cli {

/// While it lives, SIGINT (Ctrl-C) and SIGTERM are held back instead of ending the process, so a
/// tone being set is always set whole; TickSchedule takes them as the order to stop.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  const sigset_t &signals() const { return signals_; }

 private:
  sigset_t signals_;
  sigset_t previousMask_;
};

/// Ticks at anchor + k x period (k = 1, 2, ...) from the given anchor.
/// The deadlines are absolute, so the time a tick takes never shifts the later ones. A tick
/// that comes late runs at once, and deadlines that passed meanwhile are dropped, as the
/// window's timer does: ticks never queue up.
class TickSchedule {
 public:
  TickSchedule(std::chrono::milliseconds period, const StopSignals &stop,
               std::chrono::steady_clock::time_point anchor);

  /// Waits for the next deadline, to within microseconds (sweeplib::WaitForTick). \returns
  /// false, at once, when a stop signal is pending or arrives meanwhile (stopSignal() then tells
  /// which); true at the deadline.
  bool WaitForNextTick();
  /// The signal that ended the waiting, 0 while none did.
  int stopSignal() const { return stopSignal_; }

 private:
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

  Clock::time_point NextDeadline();
  /// The timed part of the wait. \returns false when a stop signal came first.
  bool SleepUntil(Clock::time_point until);
  /// Takes a pending stop signal without waiting. \returns true when there was one.
  bool StopPending();

  std::chrono::nanoseconds period_;
  const StopSignals &stop_;
  Clock::time_point anchor_;
  std::int64_t ticks_ = 0;
  int stopSignal_ = 0;
};

}  // namespace varnel::cli
