// instrument_link.h - one instrument's link, as an object: for programs linked with varnel_static,
// which may hold one for each instrument they drive. Not exported from libvarnel.so (hidden, and
// outside its version script); the six exported functions act on one default InstrumentLink of
// their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "calibration.h"
#include "device_link.h"
#include "tone_step.h"

namespace varnel {

/// What the instrument was last told: the 10 Hz count and the attenuator code of the last
/// commands of each kind that went out, and the level the image predicts for the two.
struct PresentTone {
  std::uint32_t tenHzSteps;
  int code;
  double predictedDbm;
};

/// The link to one instrument: the device it opened (by serial number, or device 0), its own
/// calibration image, its lost mark and the tone it last sent.
///
/// Thread rules: every call takes this link's own lock, so that one InstrumentLink may be shared by
/// threads, and a command assembled for one caller is never overwritten by another's. Links to
/// different instruments may be driven from different threads at once: they share nothing but
/// the driver, and both drivers are safe for that. The libftdi1 backend serialises every call on
/// its handles and its device list under one lock, and opens a device in a libusb context of its
/// own; the virtual instruments serialise every call under one lock. That one lock is held for
/// the whole of a libftdi1 read, so a link whose instrument stopped answering holds the others
/// up to the read timeout (5 s). What spans several driver calls, finding a device in the
/// driver's one list and opening it by its index, is held whole against the other links'
/// listings (LockDeviceList).
///
/// The driver is bound at the first call of a InstrumentLink made with no driver given, not when it
/// is made, so that a program that never reaches an instrument neither loads a driver nor reports
/// one missing. Destroying a InstrumentLink leaves its device as it is, open or not (as the exports
/// do at unload).
class InstrumentLink {
 public:
  /// A link through the bound driver (driver_binding.h).
  InstrumentLink() = default;
  /// A link through `driver` (null: as with no driver), pausing with `pause`: for tests.
  explicit InstrumentLink(const D2xxDriver *driver, PauseFunction pause = &Pause);

  InstrumentLink(const InstrumentLink &) = delete;
  InstrumentLink &operator=(const InstrumentLink &) = delete;

  /// Opens device 0 as VARNEL_Initialize does (and, once lost, reopens to its serial number).
  /// \returns VARNEL_Initialize's result.
  int Open();

  /// Opens the link as Open does, but to the device the driver lists with serial number
  /// `serial` instead of device 0.
  /// \returns false, opening nothing, when the driver lists no such device or the link was
  /// already opened.
  bool OpenToSerial(std::string_view serial);

  /// Whether the last open found a device to open (the driver gave it a handle).
  bool HasDevice();

  /// The serial number the driver listed for the device the link opened (by Open, OpenToSerial
  /// or Reopen), kept while Open fails to reopen a lost link to it; empty before an open, after
  /// Release, or when the driver gave none. The serial to reopen to once the device was lost.
  std::string Serial();

  /// Whether a write to the opened device failed since it was opened: the device is taken as gone
  /// (unplugged, its USB link reset), and the mark stays until the link is reopened or released,
  /// whatever later writes do. A tone refused for another reason (no device was ever opened, the
  /// link ended by Close, the calibration image known to be missing) leaves it false.
  bool Lost();

  /// Ends the link for good, as VARNEL_Close does: the driver's handle is closed once, and
  /// nothing reaches the driver from this link afterwards.
  void Close();

  /// Closes the link so that it can be opened again (unlike Close, which ends it for good): the
  /// driver's handle is closed when one is open, whatever the driver answers, and the link is
  /// left as before its first open. The calibration image stays; the serial, the lost mark and
  /// the present tone are forgotten. Open would then open device 0 again.
  void Release();

  /// Releases the link, then opens the device the driver lists now with serial number `serial`
  /// (empty: device 0) with the settings Open makes. The calibration image is kept as it was;
  /// read or load it again when the device may be another.
  /// \returns 0 when the link is open to that device; FT_DEVICE_NOT_FOUND (2) when the driver
  /// lists no such device now (not yet back); FT_OTHER_ERROR when no driver is bound; else the
  /// driver's status of the listing, open or setting that failed. On any failure the link is
  /// left closed.
  std::uint32_t Reopen(std::string_view serial);

  /// Reads the calibration memory exactly as VARNEL_ReadCalData does.
  /// \returns the number of bytes read whole: kCalibrationImageSize when the read completed, else
  /// the address whose command or answer failed (the image then keeps its earlier contents).
  std::size_t ReadCalibration();

  /// Reads the word of the calibration memory at `address` (a multiple of kCalibrationWordSize
  /// below kCalibrationImageSize) with one read command, as ReadCalibration reads each: a check
  /// that the instrument answers which leaves its output, the image and whether the image is
  /// whole as they were.
  /// \returns the word when the command went out and the whole answer came back; nothing when the
  /// write failed (Lost then tells whether the device went away), the answer was short or
  /// missing, or the address lies outside those (nothing is then sent).
  std::optional<CalibrationWord> ReadCalibrationWord(std::size_t address);

  /// A copy of the calibration image that the tones choose their codes from.
  std::array<std::uint8_t, kCalibrationImageSize> Image();

  /// Puts `image` into this link's calibration image in place of a calibration read (a saved
  /// copy of the instrument's memory); it then counts as a whole read.
  void LoadCalibration(CalibrationImage image);

  /// Whether the image holds a whole copy of the calibration memory (a completed read or a load).
  bool CalibrationComplete();

  /// VARNEL_SetFrequency, VARNEL_SetAttenuator and VARNEL_SetFreqAmplitude on this link, with
  /// their results.
  int SetFrequency(float hz);
  int SetAttenuator(float code);
  int SetFreqAmplitude(float hz, float dbm);

  /// Sets a tone as SetFreqAmplitude does (the same frames and pauses, the same refusal while
  /// the image is known to be missing), but with the frequency as an exact count of 10 Hz steps
  /// and the level in double, so that no frequency is rounded through a float.
  /// \returns 0 when both commands went out; 102 when either write failed or nothing was sent.
  int SetTone(std::uint32_t tenHzSteps, double dbm);

  /// Sets a tone as SetTone does, but a level step at the frequency the instrument is known to
  /// have sends the attenuator command alone (one frame and its 5 ms pause instead of two frames
  /// and 35 ms): when `tenHzSteps` is the count of the last frequency command, which went out,
  /// and no write failed, nor was the link closed or reopened, since. Otherwise both go out.
  /// The exported calls always send both.
  ToneStep StepTone(std::uint32_t tenHzSteps, double dbm);

  /// The present tone; nothing until both a frequency and an attenuator command went out.
  std::optional<PresentTone> LastTone();

 private:
  /// The device link, made with the bound driver at the first call when none was given.
  /// Called with mutex_ held.
  DeviceLink &Device();

  std::mutex mutex_;
  std::optional<DeviceLink> device_;
};

}  // namespace varnel
