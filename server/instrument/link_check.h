// link_check.h - *TST?'s check of the USB link, made on the worker thread: one word of the
// calibration memory read, which sets no tone and leaves the image in use alone.
#pragma once

#include <functional>

#include "instrument_link.h"

namespace varnel::serve {

/// Whether the instrument answered the read, and whether the link was lost with it (the write
/// failed: the instrument is taken as gone until it is found again).
struct LinkCheck {
  bool answered = false;
  bool linkLost = false;
};

/// Makes one check; runs on the worker thread. The server's goes through the instrument's link
/// (LinkCheckerOn); tests put in their own.
using LinkChecker = std::function<LinkCheck()>;

/// Checks `link`, which must outlive the checker: InstrumentLink::ReadCalibrationWord of the
/// memory's first word, then InstrumentLink::Lost.
LinkChecker LinkCheckerOn(InstrumentLink &link);

}  // namespace varnel::serve
