// VarnelDevice's view of the calibration: the levels it reaches at a frequency, and whether the
// image is one that can be worked with.
#include <algorithm>

#include "calibration.h"
#include "varnel_device.h"

namespace varnel::serve {

bool VarnelDevice::CalibrationPlausible() const {
  if (!facts_.calibrationWhole) return false;
  return std::ranges::all_of(
      InstrumentInUse().calibration.levelBands, [this](const LevelBand &band) {
        const auto [lowest, highest] =
            LevelSpan(static_cast<std::uint32_t>(band.levels.entry0Hz / kHzPerStep));
        return highest > lowest;
      });
}

std::pair<double, double> VarnelDevice::LevelSpan(std::uint32_t tenHzSteps) const {
  const double hz = tenHzSteps * kHzPerStep;
  double lowest = PredictedLevelDbm(facts_.image, hz, 0);
  double highest = lowest;
  const int codes = 1 << InstrumentInUse().calibration.sectionTables.size();
  for (int code = 1; code < codes; ++code) {
    const double level = PredictedLevelDbm(facts_.image, hz, code);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
  return {CalibrationLevel(lowest), CalibrationLevel(highest)};
}

scpi::Range VarnelDevice::LevelRange() const {
  const auto [lowest, highest] = LevelSpan(setting_.tenHzSteps);
  return {lowest, highest, kDefaultDbm};
}

}  // namespace varnel::serve
