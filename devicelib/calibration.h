// calibration.h - the choice of the attenuator code from the instrument's calibration image
// (laid out as calibration_layout.h describes).
//
// Every function reads the image through a model's calibration layout, the instrument in use's
// unless another is given.
#pragma once

#include "calibration_layout.h"
#include "instrument_model.h"

namespace varnel {

// Frequencies outside the tables (below 0 Hz, from 4415 MHz for the levels and from 4440 MHz for
// the sections) read the nearest entry of their table. A frequency or level that is not a number,
// or an infinite level (which every code misses by the same infinite amount), gives code 0.

/// The output level in dBm that code 0 gives at hz: the band's nearest level entry, lowered from
/// 28 MHz up by 0.7 dB less 0.01 dB per 100 MHz.
double BaseLevelDbm(CalibrationImage image, double hz,
                    const CalibrationLayout &layout = InstrumentInUse().calibration);

/// The change of level in dB that `code` (0 to 31) causes at hz: the sum of its sections' entries.
double SectionChangeDb(CalibrationImage image, double hz, int code,
                       const CalibrationLayout &layout = InstrumentInUse().calibration);

/// The output level in dBm the calibration predicts for `code` (0 to 31) at hz: BaseLevelDbm
/// plus SectionChangeDb. Every prediction of a sent tone's level is this one.
double PredictedLevelDbm(CalibrationImage image, double hz, int code,
                         const CalibrationLayout &layout = InstrumentInUse().calibration);

/// The attenuator code whose predicted level (as PredictedLevelDbm gives it) lies nearest to dbm;
/// of codes that lie equally near, the lowest.
int SelectAttenuatorCode(CalibrationImage image, double hz, double dbm,
                         const CalibrationLayout &layout = InstrumentInUse().calibration);

}  // namespace varnel
