// image_file.h - a saved calibration image: the instrument's 4096 bytes of calibration memory,
// raw, in a file of exactly that size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "arguments.h"
#include "calibration.h"

namespace varnel::cli {

using ImageBytes = std::array<std::uint8_t, kCalibrationImageSize>;

/// The name under which an image is written to standard output instead of a file.
inline constexpr std::string_view kStandardOutputName = "-";

/// The image saved in `path`; throws CommandError naming the file and the cause when it cannot
/// be read (a folder among them) or is not 4096 bytes long.
ImageBytes ReadImageFile(const std::string &path);

/// The image of the --image option, read now, if the option was given.
std::optional<ImageBytes> ReadImageOption(const Arguments &arguments);

/// Writes `image` to `path`, or to standard output when `path` is "-". A file is replaced only
/// once the whole image is written beside it, so it is never left partly written. Throws
/// CommandError naming the file and the cause when that fails.
void WriteImageFile(const std::string &path, CalibrationImage image);

}  // namespace varnel::cli
