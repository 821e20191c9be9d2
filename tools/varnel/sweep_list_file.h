// sweep_list_file.h - a sweep list file named on the command line.
#pragma once

#include <string>

#include "controller/core/sweep_list.h"

namespace varnel::cli {

/// The entries of the sweep list file `path`, read as the window reads it (a header line, then
/// MHZ;DBM lines up to the first empty one). Throws CommandError naming the file and the cause
/// when it cannot be read, holds no entry, or names a frequency outside 0 to 4415 MHz.
quorvel::SweepList LoadSweepListArgument(const std::string& path);

}  // namespace varnel::cli
