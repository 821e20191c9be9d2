#include "sweep_settings.h"

#include <cmath>

namespace varnel::serve {
namespace {

using Mode = SweepSettings::Mode;

// By the index of kModeWords: CW and FIXed are one mode.
constexpr std::array<Mode, kModeWords.size()> kModesOfWords = {Mode::kFixed, Mode::kFixed,
                                                               Mode::kSweep, Mode::kList};

std::int64_t SteppedPoints(double start, double stop, double step) {
  return stop < start ? 1 : static_cast<std::int64_t>(std::floor((stop - start) / step)) + 1;
}

}  // namespace

Mode ModeOfWord(std::size_t index) { return kModesOfWords.at(index); }

std::string_view ModeText(Mode mode) {
  return mode == Mode::kSweep ? "SWE" : mode == Mode::kList ? "LIST" : "CW";
}

std::int64_t SweepPoints(const SweepSettings &settings) {
  const SweepSettings &s = settings;
  return s.levelMode == Mode::kSweep ? SteppedPoints(s.startDbm, s.stopDbm, s.stepDbm)
                                     : SteppedPoints(s.startHz, s.stopHz, s.stepHz);
}

}  // namespace varnel::serve
