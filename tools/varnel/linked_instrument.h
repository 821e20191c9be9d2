// linked_instrument.h - the instrument as the tool reaches it: through a link object of the device
// library (linked in statically) that the command holds, which also holds the calibration image
// that chooses every attenuator code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "calibration.h"
#include "image_file.h"
#include "instrument_link.h"
#include "level_correction.h"
#include "level_prediction.h"

namespace varnel::cli {

/// Makes the commands open the instrument whose serial number is `serial` instead of device 0.
void ChooseDevice(std::string serial);

/// Whether a device was chosen (--device) instead of device 0.
bool DeviceChosen();

/// The serial number of the instrument the commands open: the one chosen, else the one the
/// driver lists for device 0 (empty when it lists none).
std::string OpenedDeviceSerial();

/// Makes sure the library has bound its USB driver, loading it now if it was not yet; throws
/// ReportedFailure when it could not be loaded (the library has said why).
void RequireDriver();

/// The calibration image for the command: `saved` as it is when no tone will be sent (the driver
/// is then not even loaded, nor `link` touched); otherwise `link` is opened to the instrument and
/// its image filled from `saved` or from the instrument's memory (the calibration read: at least
/// 5.12 s).
/// Throws ReportedFailure when the driver cannot be loaded, CommandError when no instrument is
/// found or the read stopped short (naming the address where it stopped).
/// \returns the image, from which the link's tones choose their codes.
ImageBytes PrepareCalibration(InstrumentLink &link, const std::optional<ImageBytes> &saved,
                              bool sendsTones);

/// A tone the tool set: what went out, predicted from the link's image, and whether its frequency
/// command was among it (a level step at the frequency the instrument had sends the attenuator
/// command alone).
struct SetToneResult {
  sweeplib::LevelPrediction prediction;
  bool frequencySent = true;
};

/// Sets one tone on `link` with the frames and pauses of VARNEL_SetFreqAmplitude (at least 35 ms),
/// but in exact 10 Hz steps, through InstrumentLink::StepTone: no float on the way, so a frequency
/// above 16.8 MHz is not rounded to 24 bits as the window's is; and a level step at the frequency
/// the instrument is known to have sends its attenuator command alone (at least 5 ms).
/// The instrument is asked for `dbm` through `correction` at the tone's frequency.
/// Throws CommandError when the library reports that the tone did not reach the instrument.
SetToneResult SetTone(InstrumentLink &link, std::int64_t hz, double dbm,
                      const sweeplib::LevelCorrection &correction = {});

}  // namespace varnel::cli
