// calibration_model.h - the calibration memory of the virtual instrument, computed from a small
// physical model of its synthesiser and step attenuator.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "calibration_layout.h"

namespace varnel::calgen {

using Image = std::array<std::uint8_t, kCalibrationImageSize>;

/// The image: its level and section tables filled from the model, the bytes outside them as
/// erased memory (0xFF) after a short identification.
Image GenerateCalibrationImage();

/// The image as the body of a C++ brace initialiser, 16 bytes per line.
std::string RenderAsInclude(const Image &image);

}  // namespace varnel::calgen
