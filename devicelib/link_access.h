// link_access.h - for programs linked with varnel_static only: the device link behind the six
// exported functions. Not exported from libvarnel.so (hidden, and outside its version script).
#pragma once

#include "calibration.h"
#include "device_link.h"

namespace varnel {

/// The one device link that the exported functions act on, to read its calibration image and
/// choose codes exactly as VARNEL_SetFreqAmplitude will.
const DeviceLink& ExportedLink();

/// Puts `image` into that link's calibration image in place of a calibration read (a saved copy
/// of the instrument's memory), under the lock the exported functions take.
void LoadCalibrationImage(CalibrationImage image);

}  // namespace varnel
