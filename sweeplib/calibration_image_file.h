// calibration_image_file.h - a saved calibration image: the instrument's 4096 bytes of
// calibration memory, raw, in a file of exactly that size.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "calibration_layout.h"

namespace sweeplib {

using ImageBytes = std::array<std::uint8_t, varnel::kCalibrationImageSize>;

/// A saved image that cannot be read; the message names the file and the cause.
struct ImageFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The image saved in `path`; throws ImageFileError naming the file and the cause when it cannot
/// be read (a folder among them) or is not 4096 bytes long.
ImageBytes ReadImageFile(const std::string &path);

}  // namespace sweeplib
