// run_server.h - `varnel serve` from its options to its end: the port taken, the instrument
// opened and its calibration read, connections served until SIGINT or SIGTERM.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "calibration_image_file.h"
#include "instrument_link.h"
#include "serve_options.h"
#include "serve_plan.h"

namespace varnel::serve {

/// How the server reaches the instrument at start: the way the program it runs in opens it (its
/// choice of device, its messages when none is found).
struct InstrumentAccess {
  /// Opens `link` to the instrument and fills its calibration from `saved` or from a read of the
  /// instrument's memory. \returns the image; throws when it could not.
  std::function<sweeplib::ImageBytes(InstrumentLink &link,
                                     const std::optional<sweeplib::ImageBytes> &saved)>
      openWithCalibration;
  /// The serial number of the instrument it opens (empty when the driver gives none).
  std::function<std::string()> serial;
};

/// Serves until a stop signal. Throws OptionError for options that cannot be read, and a
/// std::runtime_error naming what failed when the port or the instrument cannot be had.
/// \returns the exit status, 0.
int RunServer(const ServeArguments &arguments, const InstrumentAccess &instrument);

/// Serves every instrument `plan` serves, each on its own port, as they are plugged in and come
/// and go, until a stop signal; `quiet`: no log lines of the server as a whole.
/// \returns the exit status, 0.
int RunServerForAll(ServePlan plan, bool quiet);

}  // namespace varnel::serve
