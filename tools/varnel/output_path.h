// output_path.h - a file the tool is about to write.
#pragma once

#include <string>

namespace varnel::cli {

/// Throws CommandError naming `path` when it is a folder or its folder cannot be written, so a
/// command fails before the calibration read rather than after it.
void RequireWritablePath(const std::string &path);

}  // namespace varnel::cli
