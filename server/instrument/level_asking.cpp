#include "level_asking.h"

#include <algorithm>

#include "calibration.h"
#include "device_values.h"

namespace varnel::serve {

std::pair<double, double> CalibrationSpan(const sweeplib::ImageBytes &image,
                                          std::uint32_t tenHzSteps) {
  const double hz = tenHzSteps * kHzPerStep;
  double lowest = PredictedLevelDbm(image, hz, 0);
  double highest = lowest;
  const int codes = 1 << InstrumentInUse().calibration.sectionTables.size();
  for (int code = 1; code < codes; ++code) {
    const double level = PredictedLevelDbm(image, hz, code);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
  return {CalibrationLevel(lowest), CalibrationLevel(highest)};
}

LevelAsking::LevelAsking(const Settings &settings, const sweeplib::ImageBytes &image)
    : outputOn_(settings.outputOn),
      offsetDb_(settings.levelOffsetDb),
      correctionOn_(settings.correctionOn),
      flatnessHz_(settings.flatnessHz),
      flatnessDb_(settings.flatnessDb),
      image_(image) {}

sweeplib::LevelCorrection LevelAsking::Correction() const {
  return {offsetDb_, correctionOn_, flatnessHz_, flatnessDb_};
}

double LevelAsking::AskedDbm(std::uint32_t tenHzSteps, double dbm) const {
  if (!outputOn_) return CalibrationSpan(image_, tenHzSteps).first;
  return sweeplib::InstrumentLevelDbm(dbm, tenHzSteps * kHzPerStep, Correction());
}

double LevelAsking::UserDbm(std::uint32_t tenHzSteps, double askedDbm) const {
  return sweeplib::UserLevelDbm(askedDbm, tenHzSteps * kHzPerStep, Correction());
}

}  // namespace varnel::serve
