// image_file.h - the calibration image of the --image option, and an image written to a file or
// to standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arguments.h"
#include "calibration.h"
#include "calibration_image_file.h"

namespace varnel::cli {

using sweeplib::ImageBytes;

/// The name under which an image is written to standard output instead of a file.
inline constexpr std::string_view kStandardOutputName = "-";

/// The image of the --image option, read now, if the option was given.
std::optional<ImageBytes> ReadImageOption(const Arguments &arguments);

/// Writes `image` to `path`, or to standard output when `path` is "-". A file is replaced only
/// once the whole image is written beside it, so it is never left partly written. Throws
/// CommandError naming the file and the cause when that fails.
void WriteImageFile(const std::string &path, CalibrationImage image);

}  // namespace varnel::cli
