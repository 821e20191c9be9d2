/*
 * Adapts the exported VARNEL_ calls to the Instrument interface: Initialize, ReadCalData and
 * SetTone pass straight through, while Reopen calls VARNEL_Initialize again, which reopens a lost
 * link and returns a negated driver status when it cannot. WhyNotReopened turns that status into
 * the message shown.
 */
#include "varnel_instrument.h"

#include "d2xx_api.h"
#include "usb_access.h"
#include "varnel.h"

namespace {

const char kNotOnTheBus[] =
    "the instrument is still not on the USB bus. Plug it in, then set the tone again.";
const char kHeld[] =
    "the USB driver lists the instrument, but it could not be opened: another program (a running "
    "'varnel serve') may hold it, or you may not open it.\n";
const char kLinkRefused[] =
    "the USB driver refused to set up the link to the instrument (status %1). Unplug it and plug "
    "it in again, then set the tone again.";

/** Why the link could not be opened again, from the driver's status VARNEL_Initialize gave. */
QString WhyNotReopened(FT_STATUS status) {
  // Only an absent device and one listed but not openable get their own text; any other status
  // appears by number in kLinkRefused's %1.
  switch (status) {
    case FT_DEVICE_NOT_FOUND:
      return QString::fromUtf8(kNotOnTheBus);
    case FT_DEVICE_NOT_OPENED:
      return QString::fromUtf8(kHeld) +
             QString::fromStdString(varnel::UsbAccessHint(varnel::ObservedUsbAccess()));
    default:
      return QString::fromUtf8(kLinkRefused).arg(status);
  }
}

}  // namespace

int VarnelInstrument::Initialize() { return VARNEL_Initialize(); }

void VarnelInstrument::ReadCalData() { VARNEL_ReadCalData(); }

int VarnelInstrument::SetTone(sweeplib::Tone tone) {
  // The tone's fields are narrowed to float, as the exported call takes them.
  return VARNEL_SetFreqAmplitude(static_cast<float>(tone.hz), static_cast<float>(tone.dbm));
}

Reopening VarnelInstrument::Reopen() {
  const int result = VARNEL_Initialize();
  // Both 0 (opened or reopened) and 1 (already open) count as reached.
  if (result >= 0) return {.reached = true, .calibrationToRead = true, .whyNot = {}};
  return {.reached = false,
          .calibrationToRead = false,
          .whyNot = WhyNotReopened(static_cast<FT_STATUS>(-result))};
}

QString VarnelInstrument::Way() const { return QStringLiteral("the USB link to the instrument"); }

QString VarnelInstrument::RetryOffer() const {
  return QStringLiteral(
      "Plug the instrument in again and choose Retry to reconnect and set this tone, or Cancel.");
}

QString VarnelInstrument::Location() const { return {}; }
