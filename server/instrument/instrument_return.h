// instrument_return.h - finding the instrument again once the USB link was lost: one look, run on
// the worker thread, that reopens the link to the instrument's serial number, reads its
// calibration again unless the saved image stays, and sets the last tone again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "calibration_image_file.h"
#include "instrument_link.h"
#include "instrument_tone.h"

namespace varnel::serve {

/// How the link is opened again and the calibration read; the server's goes through the
/// instrument's link (ReopeningOf), tests put in their own.
struct LinkReopening {
  /// Opens the link again to the device listed with `serial` (empty: the first device).
  /// \returns 0 when it is open, else the driver's status (not listed: not back yet).
  std::function<std::uint32_t(const std::string &serial)> reopen;
  /// The serial number of the device the link opened.
  std::function<std::string()> openedSerial;
  /// The calibration memory read whole, or nothing when the read stopped short.
  std::function<std::optional<sweeplib::ImageBytes>()> readCalibration;
};

/// InstrumentLink::Reopen, InstrumentLink::Serial, and InstrumentLink::ReadCalibration with
/// InstrumentLink::Image, on `link`, which must outlive what is returned.
LinkReopening ReopeningOf(InstrumentLink &link);

/// What a look is for: the instrument it takes (by serial; empty: the first device), whether the
/// image in use stays, and the tone to set again.
struct LookFor {
  std::string serial;
  bool keepImage = false;
  std::uint32_t tenHzSteps = 0;
  double dbm = 0.0;
};

/// The instrument back: its serial, the image read again (nothing: the one in use stays), and
/// the last tone set again on it.
struct InstrumentBack {
  std::string serial;
  std::optional<sweeplib::ImageBytes> image;
  ToneOutcome tone;
};

/// One look: nothing when the instrument is not listed yet, would not open, or failed again
/// before its calibration was read and its tone set (the next look starts over).
std::optional<InstrumentBack> LookOnce(const LinkReopening &link, const ToneSetter &setTone,
                                       const LookFor &wanted);

}  // namespace varnel::serve
