// level_prediction.h - what one tone becomes on its way to the instrument: the exact count of
// 10 Hz steps the set-frequency command carries, the attenuator code the library chooses and the
// output level the calibration predicts for it.
#pragma once

#include <cstdint>
#include <utility>

#include "calibration_layout.h"
#include "level_correction.h"

namespace sweeplib {

/// A level the chosen code misses by more than this is flagged as not reached.
inline constexpr double kLevelToleranceDb = 0.5;

/// Whether the level a chosen code gives, `predictedDbm`, reaches the level asked for: within
/// kLevelToleranceDb of it.
bool LevelReached(double askedDbm, double predictedDbm);

struct LevelPrediction {
  std::int64_t requestedHz;
  double requestedDbm;           // the level as the user gave it
  std::uint32_t frequencySteps;  // the set-frequency command's count of 10 Hz steps
  int code;                      // the attenuator code the library chooses
  double askedDbm;               // the level asked of the instrument: the requested one corrected
  double predictedDbm;           // base level plus the chosen code's change
  double errorDb;                // predicted minus asked level

  /// Whether the chosen code reaches the level asked of the instrument (LevelReached): the
  /// corrected level, as every front judges it, never the one given before the correction.
  bool Reached() const;
  /// The frequency the instrument receives: the count of 10 Hz steps, in Hz.
  std::int64_t SentHz() const;
};

/// A level the calibration predicts, to the hundredth of a dB that its entries hold (7.71, not
/// 7.710000000000001), so that answers and messages show it as the calibration gives it.
double CalibrationLevel(double dbm);

/// The lowest and highest level the calibration predicts at the frequency, over every code, to
/// the hundredth of a dB: the levels the instrument can be asked for there.
std::pair<double, double> CalibrationSpan(varnel::CalibrationImage image, std::uint32_t tenHzSteps);

/// The prediction for whole Hz within the calibrated range and a level `dbm` as given, made with
/// the library's own selection on `image` as InstrumentLink::SetTone makes it: the frequency in
/// whole 10 Hz steps (truncated), the code chosen for that frequency and the level `dbm` becomes
/// through `correction` (InstrumentLevelDbm) at that frequency.
LevelPrediction PredictLevel(varnel::CalibrationImage image, std::int64_t hz, double dbm,
                             const LevelCorrection &correction = {});

}  // namespace sweeplib
