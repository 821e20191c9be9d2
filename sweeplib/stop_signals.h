// stop_signals.h - the signals that end the command line's sweeps and the server.
#pragma once

#include <signal.h>

#include "tick_wait.h"

namespace sweeplib {

/// While it lives, SIGINT (Ctrl-C) and SIGTERM are held back instead of ending the process, so a
/// tone being set is always set whole; a sweep's waits (sweeplib::SweepClock) take them as the
/// order to stop.
class StopSignals : public StopWait {
 public:
  StopSignals();
  ~StopSignals() override;
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  const sigset_t &signals() const { return signals_; }
  /// The signal that ended a wait, 0 while none did.
  int stopSignal() const { return stopSignal_; }

  /// The timed part of a wait. \returns false when a stop signal came first.
  bool SleepUntil(TickClock::time_point until) override;
  /// Takes a pending stop signal without waiting. \returns true when there was one.
  bool Stopped() override;

 private:
  sigset_t signals_;
  sigset_t previousMask_;
  int stopSignal_ = 0;
};

}  // namespace sweeplib
