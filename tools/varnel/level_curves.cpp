/*
 * Samples a calibration image at each whole MHz from 0 to the last level-table point. At each
 * point it records the code-0 level, the lowest and highest level over every attenuator code, and
 * each section's change alone.
 */
#include "level_curves.h"

#include <algorithm>

namespace varnel::cli {
namespace {

constexpr double kHzPerMhz = 1e6;
// Truncated to whole MHz, so the last sample never lies beyond the table.
constexpr int kLastMhz =
    static_cast<int>(LastLevelPointHz(InstrumentInUse().calibration) / kHzPerMhz);

}  // namespace

LevelCurves SampleLevelCurves(CalibrationImage image) {
  LevelCurves curves;
  for (int mhz = 0; mhz <= kLastMhz; ++mhz) {
    const double hz = mhz * kHzPerMhz;
    const double base = BaseLevelDbm(image, hz);
    double lowest = base;
    double highest = base;
    // Code 0 is the base itself, so the extremes start there and the loop begins at code 1.
    for (int code = 1; code < AttenuatorCodes(InstrumentInUse().calibration); ++code) {
      const double level = base + SectionChangeDb(image, hz, code);
      lowest = std::min(lowest, level);
      highest = std::max(highest, level);
    }
    curves.mhz.push_back(mhz);
    curves.baseDbm.push_back(base);
    curves.lowestDbm.push_back(lowest);
    curves.highestDbm.push_back(highest);
    for (int section = 0; section < kSectionCount; ++section) {
      // 1 << section is the code with only that section in, for example section 2 gives code 4.
      curves.sectionDb[section].push_back(SectionChangeDb(image, hz, 1 << section));
    }
  }
  return curves;
}

}  // namespace varnel::cli
