// level_asking.h - the level a tone asks of the instrument: the user's level through the one
// correction rule (offset, flatness table), or, while the output is off, the lowest level the
// calibration gives at the tone's frequency (the instrument has no RF switch: the attenuator at
// its highest attenuation mutes it as far as it goes).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "calibration_image_file.h"
#include "level_correction.h"
#include "settings.h"

namespace varnel::serve {

/// A copy of what decides the level asked of the instrument, so that a sweep keeps the one it
/// started with while the settings change.
class LevelAsking {
 public:
  LevelAsking(const Settings &settings, const sweeplib::ImageBytes &image);

  /// The level the instrument is asked for when the user's level is `dbm` at the frequency.
  double AskedDbm(std::uint32_t tenHzSteps, double dbm) const;
  /// The user's level (as POW sets and answers it) of the level `askedDbm` of the instrument.
  double UserDbm(std::uint32_t tenHzSteps, double askedDbm) const;

 private:
  sweeplib::LevelCorrection Correction() const;

  bool outputOn_;
  double offsetDb_;
  bool correctionOn_;
  std::vector<double> flatnessHz_;
  std::vector<double> flatnessDb_;
  sweeplib::ImageBytes image_;
};

}  // namespace varnel::serve
