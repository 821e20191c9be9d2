// The calls the program makes into the device library, behind an interface so that the window
// can be driven without the library.
#pragma once

#include <string>

class Instrument {
 public:
  virtual ~Instrument() = default;
  /** VARNEL_Initialize: opens the link. */
  virtual int Initialize() = 0;
  /** VARNEL_ReadCalData: reads the calibration memory; at least 5.12 s with an instrument. */
  virtual void ReadCalData() = 0;
  /** VARNEL_SetFreqAmplitude: sets a tone; blocks for at least 25 ms. */
  virtual int SetFreqAmplitude(float hz, float dbm) = 0;
  /** Whether the USB link to the instrument is lost: a write to it failed (it was unplugged), or
   *  a reconnect did not find it. A tone refused for another reason leaves it false. */
  virtual bool LinkLost() = 0;
  /** Closes the link and opens it again to the instrument opened at start (its serial number),
   *  as Initialize does. \returns false, the link left closed, while that instrument is away. */
  virtual bool Reconnect() = 0;
};

/** The instrument reached through the device library. */
class VarnelInstrument final : public Instrument {
 public:
  int Initialize() override;
  void ReadCalData() override;
  int SetFreqAmplitude(float hz, float dbm) override;
  bool LinkLost() override;
  bool Reconnect() override;

 private:
  std::string serial_;  // of the instrument Initialize opened
};
