// The application: start-up with the instrument check, the main window's modal run, the end.
#pragma once

#include "instrument.h"
#include "quorvel_services.h"
#include "tick_clock.h"

/** Times the calibration read with the tick counter.
 *  \returns true when it took 100 ms or more, which only an answering instrument does. */
bool DetectInstrument(Instrument &instrument, platform::TickClock &clock);

class CQuorvelApp {
 public:
  CQuorvelApp(const QuorvelServices &services, platform::TickClock &clock);

  /** Opens the link, checks for the instrument under a notice that says so, and runs the main
   *  window; shows "Quorvel not found" and ends at once when none answered.
   *  \returns false on every path: the program has no message loop of its own. */
  bool InitInstance();

  /** 0 after the window ended, 1 when no instrument was found. */
  int ExitCode() const { return exitCode_; }

 private:
  QuorvelServices services_;
  platform::TickClock &clock_;
  int exitCode_ = 0;
};
