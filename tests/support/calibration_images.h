// calibration_images.h - the calibration image the tests choose codes on, laid out as the
// library reads it.
#pragma once

#include <array>
#include <cstdint>

#include "calibration_layout.h"

using TestImage = std::array<std::uint8_t, varnel::kCalibrationImageSize>;

/// The worked example: all zero but 5.00 dBm at 10 MHz (band 1 entry 9), 10.00 dBm at 100 MHz
/// (band 2 entry 14), -3.50 dBm at 2450 MHz (band 7 entry 25), and sections of -1, -2, -4, -8
/// and -16 dB at the section entries 0, 5 and 122, so that there a code c changes the level by
/// -c dB.
TestImage ExampleImage();
