#include "instrument.h"
#include "varnel.h"

int VarnelInstrument::Initialize() { return VARNEL_Initialize(); }

void VarnelInstrument::ReadCalData() { VARNEL_ReadCalData(); }

int VarnelInstrument::SetFreqAmplitude(float hz, float dbm) {
  return VARNEL_SetFreqAmplitude(hz, dbm);
}
