// The calls the program makes to reach the instrument, behind an interface so that the window can
// be driven without the device library, and so that an instrument served on the network can take
// the place of the one on this PC's USB.
#pragma once

#include <QString>

#include "sweep_engine.h"

/** What an attempt to reach the instrument again gave. */
struct Reopening {
  bool reached = false;            // the instrument can be given tones again
  bool calibrationToRead = false;  // read its calibration before the next tone
  QString whyNot;                  // when not reached: the cause and what to do, in sentences
};

class Instrument {
 public:
  virtual ~Instrument() = default;
  /** Opens the way to the instrument at start (VARNEL_Initialize). */
  virtual int Initialize() = 0;
  /** VARNEL_ReadCalData: reads the calibration memory; at least 5.12 s with an instrument. */
  virtual void ReadCalData() = 0;
  /** Sets a tone; blocks for at least 25 ms. The device library takes the frequency and the level
   *  as 32-bit floats (VARNEL_SetFreqAmplitude); an instrument that takes exact values gets them
   *  as they are. \returns 0 when the tone reached the instrument. */
  virtual int SetTone(sweeplib::Tone tone) = 0;
  /** After a refused tone, when the user chose Retry: reaches the instrument again where the way
   *  to it was lost (the device library's VARNEL_Initialize reopens a lost link to the instrument
   *  it opened first, by serial number), or finds it still reachable. */
  virtual Reopening Reopen() = 0;
  /** Why the instrument's side refused the last tone that did not reach it, in words, when it
   *  says (a server's error); empty when only the way to it can have failed. */
  virtual QString Refusal() const = 0;
  /** The way to the instrument, as a refusal names it when it is lost: "the USB link to the
   *  instrument". */
  virtual QString Way() const = 0;
  /** What the user does before Retry, and what Retry then does, as a refusal offers it. */
  virtual QString RetryOffer() const = 0;
  /** Where the instrument is, for the title bar; empty for the instrument on this PC's USB. */
  virtual QString Location() const = 0;
};
