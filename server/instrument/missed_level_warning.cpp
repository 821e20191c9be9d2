// VarnelDevice's warning of a sweep's level that the calibration does not reach.
#include "level_prediction.h"
#include "varnel_device.h"

namespace varnel::serve {

bool LevelMissed(double askedDbm, const ToneOutcome &outcome) {
  return outcome.present && !sweeplib::LevelReached(askedDbm, outcome.present->predictedDbm);
}

// As the tool warns of it: a level that no code reaches within 0.5 dB is set as near as the
// calibration allows, and said so, once per sweep. The level is the one asked of the instrument
// (after the offset and the flatness correction), which is what the calibration is to reach.
bool VarnelDevice::WarnOfMissedLevel(const sweeplib::ExactTone &tone, double askedDbm,
                                     const ToneOutcome &outcome, const Done &later) {
  if (!LevelMissed(askedDbm, outcome)) return false;
  later(scpi::Result::Fail(
      scpi::Error::kLevelNotReached,
      "the sweep's level " + scpi::FormatNumber(askedDbm) + " dBm is not reached within " +
          scpi::FormatNumber(sweeplib::kLevelToleranceDb) + " dB at " + HzText(tone.tenHzSteps) +
          " Hz: " + scpi::FormatNumber(sweeplib::CalibrationLevel(outcome.present->predictedDbm)) +
          " dBm is the nearest (later misses of this sweep are not reported)"));
  return true;
}

}  // namespace varnel::serve
