// link_access.h - for programs linked with varnel_static only: what they may ask of the device
// link behind the six exported functions, beside those functions. Not exported from libvarnel.so
// (hidden, and outside its version script). Every call takes the lock the exports take. In such a
// program the driver is bound at the first call of any of these or of the exports, not at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "calibration.h"

namespace varnel {

/// Whether VARNEL_Initialize found a device to open (the driver gave it a handle).
bool ExportedLinkHasDevice();

/// Reads the calibration memory exactly as VARNEL_ReadCalData does.
/// \returns the number of bytes read whole: kCalibrationImageSize when the read completed, else
/// the address whose command or answer failed (the image then keeps its earlier contents).
std::size_t ReadExportedCalibration();

/// A copy of the calibration image that VARNEL_SetFreqAmplitude chooses its codes from.
std::array<std::uint8_t, kCalibrationImageSize> ExportedCalibrationImage();

/// Puts `image` into that link's calibration image in place of a calibration read (a saved copy
/// of the instrument's memory); it then counts as a whole read.
void LoadCalibrationImage(CalibrationImage image);

}  // namespace varnel
