// sweep_list_file.h - a sweep list file named on the command line.
#pragma once

#include <string>
#include <string_view>

#include "sweep_list.h"

namespace varnel::cli {

/// The entries of the sweep list file `path`, read as the window reads it (a header line, then
/// MHZ;DBM lines up to the first empty one), but checked more strictly than the window does:
/// every frequency and level must read wholly as a number (blanks around it allowed) and every
/// frequency must lie in the calibrated range. Warns on stderr, as `varnel <command>`, when the
/// header line itself reads as an entry. Throws CommandError naming the file, the line and the
/// cause when the file cannot be read, holds no entry, or has a line that fails a check.
sweeplib::SweepList LoadSweepListArgument(const std::string &path, std::string_view command);

}  // namespace varnel::cli
