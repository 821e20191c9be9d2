// calibration_model.h - the calibration memory of the virtual instrument, computed from a small
// physical model of its synthesiser and step attenuator.
#ifndef VARNEL_TOOLS_CALIBRATION_MODEL_H
#define VARNEL_TOOLS_CALIBRATION_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::calgen {

inline constexpr std::size_t kImageSize = 4096;
using Image = std::array<std::uint8_t, kImageSize>;

/// The 4096-byte image: seven level tables and five section tables of little-endian int16
/// hundredths, the bytes outside them as erased memory (0xFF) after a short identification.
Image GenerateCalibrationImage();

/// The image as the body of a C++ brace initialiser, 16 bytes per line.
std::string RenderAsInclude(const Image &image);

}  // namespace varnel::calgen

#endif  // VARNEL_TOOLS_CALIBRATION_MODEL_H
