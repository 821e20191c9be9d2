// link_access.h - for programs linked with varnel_static only: what they may ask of the device
// link behind the six exported functions, beside those functions. Not exported from libvarnel.so
// (hidden, and outside its version script). Every call takes the lock the exports take. In such a
// program the driver is bound at the first call of any of these or of the exports, not at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calibration.h"
#include "listed_device.h"
#include "tone_step.h"

namespace varnel {

/// Whether the USB driver could be bound (loading it now if it was not yet); when it could not,
/// the library has said on stderr which one and why, and every call acts as with no device.
bool LinkDriverBound();

/// Has the bound driver list the devices it sees (FT_CreateDeviceInfoList); device 0 is the one
/// VARNEL_Initialize opens. \returns the driver's status, 0 when it listed them (`count` then
/// holds their number); nonzero, with `count` 0, also when no driver is bound.
std::uint32_t ListLinkDevices(std::uint32_t &count);

/// What the bound driver tells of device `index` (FT_GetDeviceInfoDetail): its serial number and
/// description, or the driver's nonzero status and empty texts; the status of FT_OTHER_ERROR when
/// no driver is bound.
ListedDevice LinkDeviceDetail(std::uint32_t index);

/// Whether VARNEL_Initialize found a device to open (the driver gave it a handle).
bool LinkHasDevice();

/// Reads the calibration memory exactly as VARNEL_ReadCalData does.
/// \returns the number of bytes read whole: kCalibrationImageSize when the read completed, else
/// the address whose command or answer failed (the image then keeps its earlier contents).
std::size_t ReadLinkCalibration();

/// Reads the word of the calibration memory at `address` (a multiple of kCalibrationWordSize
/// below kCalibrationImageSize) with one read command, as ReadLinkCalibration reads each: a check
/// that the instrument answers which leaves its output, the image and whether the image is whole as
/// they were.
/// \returns the word when the command went out and the whole answer came back; nothing when the
/// write failed (LinkLost then tells whether the device went away), the answer was short or
/// missing, or the address lies outside those (nothing is then sent).
std::optional<CalibrationWord> ReadLinkCalibrationWord(std::size_t address);

/// A copy of the calibration image that VARNEL_SetFreqAmplitude chooses its codes from.
std::array<std::uint8_t, kCalibrationImageSize> LinkCalibrationImage();

/// Puts `image` into that link's calibration image in place of a calibration read (a saved copy
/// of the instrument's memory); it then counts as a whole read.
void LoadCalibrationImage(CalibrationImage image);

/// Opens the link as VARNEL_Initialize does, but to the device the driver lists with serial
/// number `serial` instead of device 0 (the exports then act on that device).
/// \returns false, opening nothing, when the driver lists no such device or the link was
/// already opened.
bool OpenLinkToSerial(std::string_view serial);

/// The serial number the driver listed for the device the link opened (by VARNEL_Initialize,
/// OpenLinkToSerial or ReopenLinkToSerial), kept while VARNEL_Initialize fails to reopen a lost
/// link to it; empty before an open, after CloseLink, or when the driver gave none. The serial to
/// reopen to once the device was lost.
std::string LinkSerial();

/// Whether a write to the opened device failed since it was opened: the device is taken as gone
/// (unplugged, its USB link reset), and the mark stays until the link is reopened or closed with
/// CloseLink, whatever later writes do. A tone refused for another reason (no device was ever
/// opened, the link ended by VARNEL_Close, the calibration image known to be missing) leaves it
/// false.
bool LinkLost();

/// Whether the driver lists a device with serial number `serial` now, without touching the link.
bool LinkDevicePresent(std::string_view serial);

/// Closes the link so that it can be opened again (unlike VARNEL_Close, which ends it for good):
/// the driver's handle is closed when one is open, whatever the driver answers, and the link is
/// left as before its first open. The calibration image stays; the serial, the lost mark and the
/// present tone are forgotten. VARNEL_Initialize would then open device 0 again.
void CloseLink();

/// Closes the link as CloseLink does, then opens the device the driver lists now with serial
/// number `serial` (empty: device 0) with the settings VARNEL_Initialize makes. The calibration
/// image is kept as it was; read or load it again when the device may be another.
/// \returns 0 when the link is open to that device; FT_DEVICE_NOT_FOUND (2) when the driver lists
/// no such device now (not yet back); FT_OTHER_ERROR when no driver is bound; else the driver's
/// status of the listing, open or setting that failed. On any failure the link is left closed.
std::uint32_t ReopenLinkToSerial(std::string_view serial);

/// Whether the image holds a whole copy of the calibration memory (a completed read or a load).
bool LinkCalibrationComplete();

/// Sets a tone as VARNEL_SetFreqAmplitude does (the same frames and pauses, the same refusal
/// while the image is known to be missing), but with the frequency as an exact count of 10 Hz
/// steps and the level in double, so that no frequency is rounded through a float.
/// \returns 0 when both commands went out; 102 when either write failed or nothing was sent.
int SetLinkTone(std::uint32_t tenHzSteps, double dbm);

/// Sets a tone as SetLinkTone does, but a level step at the frequency the instrument is known
/// to have sends the attenuator command alone (one frame and its 5 ms pause instead of two
/// frames and 35 ms): when `tenHzSteps` is the count of the last frequency command, which went
/// out, and no write failed, nor was the link closed or reopened, since. Otherwise both go out.
/// The exported calls always send both.
ToneStep StepLinkTone(std::uint32_t tenHzSteps, double dbm);

/// What the instrument was last told: the 10 Hz count and the attenuator code of the last
/// commands of each kind that went out, and the level the image predicts for the two.
struct PresentTone {
  std::uint32_t tenHzSteps;
  int code;
  double predictedDbm;
};

/// The present tone; nothing until both a frequency and an attenuator command went out.
std::optional<PresentTone> LinkPresentTone();

}  // namespace varnel
