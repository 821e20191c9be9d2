// The three calls the program makes into the device library, behind an interface so that the
// window can be driven without the library.
#pragma once

class Instrument {
 public:
  virtual ~Instrument() = default;
  /** VARNEL_Initialize: opens the link. */
  virtual int Initialize() = 0;
  /** VARNEL_ReadCalData: reads the calibration memory; at least 5.12 s with an instrument. */
  virtual void ReadCalData() = 0;
  /** VARNEL_SetFreqAmplitude: sets a tone; blocks for at least 25 ms. */
  virtual int SetFreqAmplitude(float hz, float dbm) = 0;
};

/** The instrument reached through libvarnel.so. */
class VarnelInstrument final : public Instrument {
 public:
  int Initialize() override;
  void ReadCalData() override;
  int SetFreqAmplitude(float hz, float dbm) override;
};
