/*
 * Snapshots the settings and calibration image that decide a tone's level. The snapshot converts
 * between the user's level and the level asked of the instrument through one LevelCorrection.
 */
#include "level_asking.h"

#include "device_values.h"
#include "level_prediction.h"

namespace varnel::serve {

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
  // While the output is off the user's dbm is ignored: the calibration span's low end at that
  // frequency is asked for.
  if (!outputOn_) return sweeplib::CalibrationSpan(image_, tenHzSteps).first;
  return sweeplib::InstrumentLevelDbm(dbm, tenHzSteps * kHzPerStep, Correction());
}

double LevelAsking::UserDbm(std::uint32_t tenHzSteps, double askedDbm) const {
  return sweeplib::UserLevelDbm(askedDbm, tenHzSteps * kHzPerStep, Correction());
}

}  // namespace varnel::serve
