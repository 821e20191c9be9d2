/*
 * Predicts what a requested tone becomes. The frequency is truncated to 10 Hz steps, the
 * attenuator code is chosen from the image at that sent frequency, and the level is the base plus
 * that code's section change. The formatting helpers turn a prediction into the tool's table rows
 * and messages.
 */
#include "level_prediction.h"

#include <cmath>

#include "controller/core/text_conversion.h"
#include "text_format.h"

namespace varnel::cli {
namespace {

// The instrument counts frequency in 10 Hz steps; the command truncates hz x 0.1 toward zero.
constexpr std::int64_t kHzPerStep = 10;

}  // namespace

// A miss on either side counts, up to the tolerance.
bool LevelPrediction::Reached() const { return std::fabs(errorDb) <= kLevelToleranceDb; }

// Widened before multiplying, so a step count near the 32-bit limit cannot overflow when turned
// back into Hz.
std::int64_t LevelPrediction::SentHz() const { return std::int64_t{frequencySteps} * kHzPerStep; }

LevelPrediction PredictLevel(CalibrationImage image, std::int64_t hz, std::int32_t dbm) {
  LevelPrediction prediction{};
  prediction.requestedHz = hz;
  prediction.requestedDbm = dbm;
  // Exact 10 Hz steps, truncated as the set-frequency command truncates; within the calibrated
  // range the count fits the command's 32 bits.
  prediction.frequencySteps = static_cast<std::uint32_t>(hz / kHzPerStep);
  // Code and level follow the frequency actually sent: 1000000005 Hz gives 100000000 steps, so the
  // prediction uses 1000000000 Hz.
  const auto sentHz = static_cast<double>(prediction.SentHz());
  prediction.code = SelectAttenuatorCode(image, sentHz, dbm);
  prediction.predictedDbm =
      BaseLevelDbm(image, sentHz) + SectionChangeDb(image, sentHz, prediction.code);
  // Positive when the predicted level lies above the requested one.
  prediction.errorDb = prediction.predictedDbm - dbm;
  return prediction;
}

std::string FormatDbm(double value) { return Format("%.2f", value); }

// The sign is always shown: 1.5 gives "+1.50" and -0.25 gives "-0.25".
std::string FormatDb(double value) { return Format("%+.2f", value); }

std::string DescribeTone(const LevelPrediction& prediction) {
  return Format("%11s MHz  %4d dBm  code %2d  predicted %7s dBm",
                quorvel::FormatFrequencyMhz(prediction.SentHz()).c_str(), prediction.requestedDbm,
                prediction.code, FormatDbm(prediction.predictedDbm).c_str());
}

std::string MissedLevelText(const LevelPrediction& prediction) {
  return Format("no attenuator code comes within %.1f dB of %d dBm at %s MHz; the nearest "
                "predicted level is %s dBm.",
                kLevelToleranceDb, prediction.requestedDbm,
                quorvel::FormatFrequencyMhz(prediction.SentHz()).c_str(),
                FormatDbm(prediction.predictedDbm).c_str());
}

}  // namespace varnel::cli
