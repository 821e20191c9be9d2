// instrument.h - the instrument as a program reaches it: through the exported functions of the
// device library (linked in statically), whose one link also holds the calibration image that
// chooses every attenuator code.
#pragma once

#include <cstdint>
#include <optional>

#include "calibration.h"
#include "d2xx_driver.h"
#include "image_file.h"
#include "level_prediction.h"

namespace varnel::cli {

/// The USB driver the library bound; throws CommandError when it could not be loaded.
const D2xxDriver& RequireDriver();

/// Fills the link's calibration image from `saved` when given, else from the instrument's memory
/// (VARNEL_ReadCalData: at least 5.12 s). Opens the instrument first when `sendsTones` or when
/// there is no saved image; throws CommandError when there is none.
/// \returns a copy of the link's image, from which VARNEL_SetFreqAmplitude chooses its codes.
ImageBytes PrepareCalibration(const std::optional<ImageBytes>& saved, bool sendsTones);

/// Sets one tone through VARNEL_SetFreqAmplitude (at least 35 ms).
/// \returns what went out, predicted from the link's image; throws CommandError when a command
/// of the tone did not reach the instrument.
LevelPrediction SetTone(std::int64_t hz, std::int32_t dbm);

}  // namespace varnel::cli
