// The instrument on this PC's USB, reached through libvarnel.so, bound by name at load: only
// VARNEL_Initialize, VARNEL_ReadCalData and VARNEL_SetFreqAmplitude, so that a libvarnel.so put
// in its place changes what the program does.
#pragma once

#include "instrument.h"

class VarnelInstrument final : public Instrument {
 public:
  int Initialize() override;
  void ReadCalData() override;
  int SetTone(sweeplib::Tone tone) override;
  /** VARNEL_Initialize, which reopens a lost link by the instrument's serial number; a link that
   *  was not lost was fine, and the refusal came from a calibration read that did not complete,
   *  so the calibration is to be read again either way. */
  Reopening Reopen() override;
  QString Refusal() const override { return {}; }
  QString Way() const override;
  QString RetryOffer() const override;
  QString Location() const override;
};
