#include "level_prediction.h"

#include <cmath>

#include "calibration.h"

namespace sweeplib {
namespace {

// The instrument counts frequency in 10 Hz steps; the command truncates hz x 0.1 toward zero.
constexpr std::int64_t kHzPerStep = 10;

}  // namespace

bool LevelPrediction::Reached() const { return std::fabs(errorDb) <= kLevelToleranceDb; }

std::int64_t LevelPrediction::SentHz() const { return std::int64_t{frequencySteps} * kHzPerStep; }

LevelPrediction PredictLevel(varnel::CalibrationImage image, std::int64_t hz, std::int32_t dbm) {
  LevelPrediction prediction{};
  prediction.requestedHz = hz;
  prediction.requestedDbm = dbm;
  // Exact 10 Hz steps, truncated as the set-frequency command truncates; within the calibrated
  // range the count fits the command's 32 bits.
  prediction.frequencySteps = static_cast<std::uint32_t>(hz / kHzPerStep);
  const auto sentHz = static_cast<double>(prediction.SentHz());
  prediction.code = varnel::SelectAttenuatorCode(image, sentHz, dbm);
  prediction.predictedDbm =
      varnel::BaseLevelDbm(image, sentHz) + varnel::SectionChangeDb(image, sentHz, prediction.code);
  prediction.errorDb = prediction.predictedDbm - dbm;
  return prediction;
}

}  // namespace sweeplib
