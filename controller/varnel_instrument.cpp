#include "instrument.h"
#include "link_access.h"
#include "varnel.h"

int VarnelInstrument::Initialize() {
  const int result = VARNEL_Initialize();
  serial_ = varnel::LinkSerial();
  return result;
}

void VarnelInstrument::ReadCalData() { VARNEL_ReadCalData(); }

int VarnelInstrument::SetFreqAmplitude(float hz, float dbm) {
  return VARNEL_SetFreqAmplitude(hz, dbm);
}

// A reconnect that found nobody leaves the link without a device: still lost.
bool VarnelInstrument::LinkLost() { return varnel::LinkLost() || !varnel::LinkHasDevice(); }

bool VarnelInstrument::Reconnect() { return varnel::ReopenLinkToSerial(serial_) == 0; }
