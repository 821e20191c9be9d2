// The application: start-up with the instrument check, the main window's modal run, the end.
#pragma once

#include "instrument.h"
#include "instrument_detection.h"
#include "quorvel_services.h"
#include "tick_clock.h"

/** Times the calibration read with the tick counter.
 *  \returns kAnswered when it took 100 ms or more, which only an answering instrument does;
 *  kCalibrationUnread when it was shorter but an instrument took its first command; kAbsent when
 *  no command was taken. */
quorvel::Detection DetectInstrument(Instrument &instrument, platform::TickClock &clock);

class CQuorvelApp {
 public:
  /** `localServer`: the instrument as a `varnel serve` on this PC serves it, offered when the USB
   *  gives none (a server holds the instrument it serves, so that no other program can open it);
   *  null offers nothing. */
  CQuorvelApp(const QuorvelServices &services, platform::TickClock &clock,
              Instrument *localServer = nullptr);

  /** For the instrument on this PC's USB: opens the link, checks for the instrument under a notice
   *  that says so, and runs the main window; ends at once when none answered, with "Quorvel not
   *  found" (or, when the local server answers with an instrument, the offer to use that one), or
   *  with a message that the calibration memory could not be read when an instrument took the
   *  read's commands. For an instrument elsewhere (one with a Location): reaches it, or ends with
   *  "Quorvel not found" and why.
   *  \returns false on every path: the program has no message loop of its own. */
  bool InitInstance();

  /** 0 after the window ended, 1 when no instrument answered. */
  int ExitCode() const { return exitCode_; }

 private:
  /** \returns the instrument the window is to drive; null, the message shown, when none. */
  Instrument *StartOnUsb();
  Instrument *StartServed(Instrument &served);
  bool LocalServerTaken();

  QuorvelServices services_;
  platform::TickClock &clock_;
  Instrument *localServer_;
  int exitCode_ = 0;
};
