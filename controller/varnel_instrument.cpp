#include "varnel_instrument.h"

#include "link_access.h"
#include "varnel.h"

int VarnelInstrument::Initialize() {
  const int result = VARNEL_Initialize();
  serial_ = varnel::LinkSerial();
  return result;
}

void VarnelInstrument::ReadCalData() { VARNEL_ReadCalData(); }

int VarnelInstrument::SetTone(sweeplib::Tone tone) {
  return VARNEL_SetFreqAmplitude(static_cast<float>(tone.hz), static_cast<float>(tone.dbm));
}

Reopening VarnelInstrument::Reopen() {
  // A reconnect that found nobody leaves the link without a device: still lost.
  const bool lost = varnel::LinkLost() || !varnel::LinkHasDevice();
  if (!lost) return {true, false, {}};
  if (varnel::ReopenLinkToSerial(serial_) == 0) return {true, true, {}};
  return {false, false,
          QStringLiteral("Could not reconnect: the instrument is still not on the USB bus. Plug it "
                         "in, then set the tone again.")};
}

QString VarnelInstrument::Way() const { return QStringLiteral("the USB link to the instrument"); }

QString VarnelInstrument::Location() const { return {}; }
