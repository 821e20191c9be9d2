// level_curves.h - what the instrument can deliver across its range, from a calibration image:
// the level with no section switched in, the lowest and highest levels the 32 codes give, and
// each section's change. Sampled every 1 MHz with the library's own arithmetic.
#pragma once

#include <array>
#include <vector>

#include "calibration.h"
#include "instrument_model.h"

namespace varnel::cli {

inline constexpr int kSectionCount =
    static_cast<int>(InstrumentInUse().calibration.sectionTables.size());

struct LevelCurves {
  std::vector<double> mhz;
  std::vector<double> baseDbm;     // attenuator code 0
  std::vector<double> lowestDbm;   // the lowest predicted level over the 32 codes
  std::vector<double> highestDbm;  // the highest predicted level over the 32 codes
  std::array<std::vector<double>, kSectionCount> sectionDb;  // each section's change alone
};

/// The curves from 0 to 4410 MHz (the level tables' last point), every 1 MHz.
LevelCurves SampleLevelCurves(CalibrationImage image);

}  // namespace varnel::cli
