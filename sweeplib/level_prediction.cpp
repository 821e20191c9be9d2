#include "level_prediction.h"

#include <cmath>

#include "calibration.h"
#include "instrument_model.h"

namespace sweeplib {

bool LevelReached(double askedDbm, double predictedDbm) {
  return std::fabs(predictedDbm - askedDbm) <= kLevelToleranceDb;
}

bool LevelPrediction::Reached() const { return LevelReached(askedDbm, predictedDbm); }

std::int64_t LevelPrediction::SentHz() const {
  return std::int64_t{frequencySteps} * varnel::InstrumentInUse().hzPerStep;
}

LevelPrediction PredictLevel(varnel::CalibrationImage image, std::int64_t hz, double dbm,
                             const LevelCorrection &correction) {
  LevelPrediction prediction{};
  prediction.requestedHz = hz;
  prediction.requestedDbm = dbm;
  // Exact steps, truncated toward zero as the set-frequency command truncates; within the
  // calibrated range the count fits the command's 32 bits.
  prediction.frequencySteps = static_cast<std::uint32_t>(hz / varnel::InstrumentInUse().hzPerStep);
  const auto sentHz = static_cast<double>(prediction.SentHz());
  prediction.askedDbm = InstrumentLevelDbm(dbm, sentHz, correction);
  prediction.code = varnel::SelectAttenuatorCode(image, sentHz, prediction.askedDbm);
  prediction.predictedDbm = varnel::PredictedLevelDbm(image, sentHz, prediction.code);
  prediction.errorDb = prediction.predictedDbm - prediction.askedDbm;
  return prediction;
}

}  // namespace sweeplib
