// VarnelDevice's view of the calibration: the levels it reaches at a frequency, and whether the
// image is one that can be worked with.
#include <algorithm>

#include "level_asking.h"
#include "level_prediction.h"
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
  return sweeplib::CalibrationSpan(facts_.image, tenHzSteps);
}

// POW takes the user's levels: the calibration's span through the correction rule undone, so
// that the offset shifts it and the flatness at the frequency moves it.
scpi::Range VarnelDevice::LevelRange() const {
  const auto [lowest, highest] = LevelSpan(ToneSteps(settings_));
  const LevelAsking asking = Asking();
  return {asking.UserDbm(ToneSteps(settings_), lowest),
          asking.UserDbm(ToneSteps(settings_), highest), kDefaultDbm};
}

}  // namespace varnel::serve
