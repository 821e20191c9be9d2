// The instrument on this PC's USB, reached through the device library.
#pragma once

#include <string>

#include "instrument.h"

class VarnelInstrument final : public Instrument {
 public:
  int Initialize() override;
  void ReadCalData() override;
  int SetTone(sweeplib::Tone tone) override;
  Reopening Reopen() override;
  QString Way() const override;
  QString Location() const override;

 private:
  std::string serial_;  // of the instrument Initialize opened
};
