// driver_binding.h - finds the D2XX driver library and binds its nine functions by name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "d2xx_driver.h"

namespace varnel {

/// The driver library to load: $VARNEL_D2XX when set and not empty (a path, or a name dlopen
/// finds), else DefaultDriverIn the real folder of the object this code is linked into (the
/// program's or libvarnel.so's own file, symbolic links resolved), so that neither the working
/// folder nor the way the program was started (PATH, a relative name, a link) matters.
std::string DriverLibraryPath();

/// The default driver libvarnel_ftdi.so as found from `folder`: beside it, else in varnel/
/// beside it (the installed library), else in ../<libdir>/varnel/ (an installed program); the
/// first that exists, or the one beside when none does.
std::string DefaultDriverIn(const std::filesystem::path &folder);

/// Loads `path` and binds the nine functions; the library then stays loaded for the process.
/// \returns the bound table, or nothing after one line on stderr naming the library and the
/// reason when it cannot be loaded or lacks a function.
std::optional<D2xxDriver> LoadDriver(const std::string &path);

/// Binds the driver of DriverLibraryPath() on the first call and returns it on every call; null
/// when it could not be bound.
const D2xxDriver *BoundDriver();

}  // namespace varnel
