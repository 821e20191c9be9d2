// example_image.h - the example calibration image the tests choose codes on.
#pragma once

#include <array>
#include <cstdint>

#include "calibration.h"

/// All zero but 5.00 dBm at 10 MHz (band 1 entry 9), 10.00 dBm at 100 MHz (band 2 entry 14),
/// -3.50 dBm at 2450 MHz (band 7 entry 25), and sections of -1, -2, -4, -8 and -16 dB at the
/// section indexes 0, 5 and 122, so that there a code c changes the level by -c dB.
std::array<std::uint8_t, varnel::kCalibrationImageSize> ExampleImage();
