/*
 * Follows one tone the way the instrument gets it. PredictLevel truncates the frequency to whole
 * steps, corrects the level at the frequency sent, lets the library choose an attenuator code and
 * reads back the level the calibration predicts for that code. LevelReached and CalibrationSpan
 * judge and bound such levels against the same image.
 */
#include "level_prediction.h"

#include <algorithm>
#include <cmath>

#include "calibration.h"
#include "instrument_model.h"

namespace sweeplib {

bool LevelReached(double askedDbm, double predictedDbm) {
  return std::fabs(predictedDbm - askedDbm) <= kLevelToleranceDb;
}

bool LevelPrediction::Reached() const { return LevelReached(askedDbm, predictedDbm); }

// std::round rounds halves away from zero, so 7.710000000000001 becomes 7.71 and -3.125 becomes
// -3.13.
double CalibrationLevel(double dbm) { return std::round(dbm * 100.0) / 100.0; }

std::pair<double, double> CalibrationSpan(varnel::CalibrationImage image,
                                          std::uint32_t tenHzSteps) {
  const double hz = tenHzSteps * varnel::InstrumentInUse().hzPerStep;
  double lowest = varnel::PredictedLevelDbm(image, hz, 0);
  double highest = lowest;
  // The codes run over every value below 2 to the power of the number of section tables: with
  // three tables, 0 through 7. Code 0 seeds both bounds before the loop.
  const int codes = 1 << varnel::InstrumentInUse().calibration.sectionTables.size();
  for (int code = 1; code < codes; ++code) {
    const double level = varnel::PredictedLevelDbm(image, hz, code);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
  return {CalibrationLevel(lowest), CalibrationLevel(highest)};
}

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
  // The correction and the code choice use the truncated frequency actually sent, not the
  // requested one. With 10 Hz steps, 1000005 Hz is corrected at 1000000 Hz.
  const auto sentHz = static_cast<double>(prediction.SentHz());
  prediction.askedDbm = InstrumentLevelDbm(dbm, sentHz, correction);
  prediction.code = varnel::SelectAttenuatorCode(image, sentHz, prediction.askedDbm);
  prediction.predictedDbm = varnel::PredictedLevelDbm(image, sentHz, prediction.code);
  prediction.errorDb = prediction.predictedDbm - prediction.askedDbm;
  return prediction;
}

}  // namespace sweeplib
