// image_file.h - a saved calibration image: the instrument's 4096 bytes of calibration memory,
// raw, in a file of exactly that size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "arguments.h"
#include "calibration.h"

namespace varnel::cli {

using ImageBytes = std::array<std::uint8_t, kCalibrationImageSize>;

/// The image saved in `path`; throws CommandError naming the file and the cause when it cannot
/// be read or is not 4096 bytes long.
ImageBytes ReadImageFile(const std::string& path);

/// The image of the --image option, read now, if the option was given.
std::optional<ImageBytes> ReadImageOption(const Arguments& arguments);

/// Writes `image` to `path`, replacing the file; throws CommandError naming the file and the
/// cause when that fails.
void WriteImageFile(const std::string& path, CalibrationImage image);

}  // namespace varnel::cli
