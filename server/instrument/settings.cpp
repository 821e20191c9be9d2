/*
 * Derives from a Settings value what the sweep and list commands report and check: how many points
 * a stepped sweep has, how a mode is named, the frequency of a linear or log sweep point, the
 * least dwell each step needs and the time one pass takes. ListPoints fixes the point count from
 * whichever list drives the run, ListLengthConflict checks the other lists against it, and
 * LeastDwellAt, ListDwellAt and SweepSeconds index the lists expecting that check to have passed.
 * SettingsConflict checks the flatness table alone.
 */
#include "settings.h"

#include <algorithm>
#include <cmath>

#include "device_values.h"
#include "pause.h"
#include "text_format.h"

namespace varnel::serve {
namespace {

using Mode = Settings::Mode;

// A level step of a tenth of a dB over 20 dB is 200 steps, however the double divides.
constexpr double kWholeStepsSlack = 1e-9;

std::int64_t SteppedPoints(double start, double stop, double step) {
  // A stop below the start still gives one point, the start itself.
  if (stop < start) return 1;
  // With start -30, stop -10 and step 1: floor(20 + slack) is 20, plus the start makes 21 points.
  return static_cast<std::int64_t>(std::floor((stop - start) / step + kWholeStepsSlack)) + 1;
}

/// The frequency of list point `index` (the tone set's when FREQ:MODE is not LIST).
double ListHzAt(const Settings &settings, std::size_t index) {
  // Indexes listHz directly, so `index` must be below its size in list mode.
  return settings.frequencyMode == Mode::kList ? settings.listHz[index] : settings.frequencyHz;
}

}  // namespace

std::uint32_t ToneSteps(const Settings &settings) {
  // Rounds to the nearest whole step rather than truncating the quotient.
  return static_cast<std::uint32_t>(std::llround(settings.frequencyHz / kHzPerStep));
}

std::string_view ModeText(Mode mode) {
  return mode == Mode::kSweep ? "SWE" : mode == Mode::kList ? "LIST" : "CW";
}

std::int64_t SweepPoints(const Settings &settings) {
  const Settings &s = settings;
  // A level sweep wins; every other mode, lists included, is counted from the frequency start,
  // stop and step.
  return s.levelMode == Mode::kSweep ? SteppedPoints(s.startDbm, s.stopDbm, s.stepDb)
                                     : SteppedPoints(s.startHz, s.stopHz, s.stepHz);
}

bool FrequencyHeld(const Settings &settings) {
  // True for a level sweep and also for a level list with the frequency fixed.
  return settings.frequencyMode == Mode::kFixed && settings.levelMode != Mode::kFixed;
}

bool ListMode(const Settings &settings) {
  return settings.frequencyMode == Mode::kList || settings.levelMode == Mode::kList;
}

std::size_t ListPoints(const Settings &settings) {
  return settings.frequencyMode == Mode::kList ? settings.listHz.size() : settings.listDbm.size();
}

std::optional<std::string> ListLengthConflict(const Settings &settings) {
  const std::size_t points = ListPoints(settings);
  const bool levelsPerPoint =
      settings.frequencyMode == Mode::kList && settings.levelMode == Mode::kList;
  // Levels count as one unless both modes are LIST, since otherwise the single POW level serves
  // every point.
  const std::size_t levels = levelsPerPoint ? settings.listDbm.size() : 1;
  // No dwell times means SWEep:DWELl for all, counted as one.
  const std::size_t dwells = std::max<std::size_t>(settings.listDwellS.size(), 1);
  // With 3 points, 1 level and 2 dwell times the dwells fail, and the message names all three
  // counts.
  const auto fits = [points](std::size_t count) { return count == 1 || count == points; };
  if (fits(levels) && fits(dwells)) return std::nullopt;
  return sweeplib::Format(
      "the list has %zu points, %zu levels and %zu dwell times: levels and "
      "dwell times must be one or one per point",
      points, levels, dwells);
}

std::chrono::milliseconds LeastDwellAt(const Settings &settings, std::size_t index) {
  // Checked first, so a level list with a fixed frequency never reaches the list comparison below.
  if (FrequencyHeld(settings)) return kLeastLevelStepTime;
  // Frequency sweeps, and anything that is not a frequency list, always change the tone.
  if (!ListMode(settings) || settings.frequencyMode != Mode::kList) return kLeastToneTime;
  const std::size_t points = ListPoints(settings);
  // An index past the list is treated as a frequency change.
  if (index >= points) return kLeastToneTime;
  // Point 0 is compared with the last point: for 100, 100, 200 MHz, point 0 against 200 MHz needs
  // the tone time, point 1 only the level-step time.
  const std::size_t before = index == 0 ? points - 1 : index - 1;
  return ListHzAt(settings, index) == ListHzAt(settings, before) ? kLeastLevelStepTime
                                                                 : kLeastToneTime;
}

std::chrono::milliseconds LeastDwell(const Settings &settings) {
  // Without list points there is no per-step difference, so step 0 stands for the whole sweep.
  if (!ListMode(settings) || ListPoints(settings) == 0) return LeastDwellAt(settings, 0);
  std::chrono::milliseconds least = kLeastToneTime;
  // Starts at the tone time and can only drop to the level-step time if some point keeps its
  // frequency.
  for (std::size_t i = 0; i < ListPoints(settings); ++i) {
    least = std::min(least, LeastDwellAt(settings, i));
  }
  return least;
}

double ListDwellAt(const Settings &settings, std::size_t index) {
  const std::vector<double> &dwells = settings.listDwellS;
  if (dwells.empty()) return settings.dwellS;
  // With several dwells `index` must be below their count, which ListLengthConflict ties to the
  // point count.
  return dwells.size() == 1 ? dwells[0] : dwells[index];
}

double SweepHzAt(const Settings &settings, std::int64_t index, std::int64_t points) {
  const Settings &s = settings;
  // Linear points ignore STOP and `points`; a log sweep of fewer than two points also falls back
  // here.
  if (s.spacing == Settings::Spacing::kLinear || points < 2) {
    return s.startHz + static_cast<double>(index) * s.stepHz;
  }
  // START 100 MHz, STOP 400 MHz, 3 points: index 1 gives fraction 0.5 and 100 MHz times 2, which
  // is 200 MHz.
  const double fraction = static_cast<double>(index) / static_cast<double>(points - 1);
  const double hz = s.startHz * std::pow(s.stopHz / s.startHz, fraction);
  // Rounds to the nearest multiple of kHzPerStep so each log point is a whole step count.
  return std::nearbyint(hz / kHzPerStep) * kHzPerStep;
}

// Summed in whole microseconds, so that 41 points of 0.1 s take 4.1 s and not a bit more.
double SweepSeconds(const Settings &settings) {
  const auto held = [&settings](double dwell, std::size_t index) {
    const long long least =
        std::chrono::duration_cast<std::chrono::microseconds>(LeastDwellAt(settings, index))
            .count();
    // A dwell of 0 rounds to 0 µs and so takes the step's least dwell.
    return std::max(std::llround(dwell * 1e6), least);
  };
  long long microseconds = 0;
  if (!ListMode(settings)) {
    // Outside lists every point shares one dwell and LeastDwellAt ignores the index, so step 0
    // serves all.
    microseconds = SweepPoints(settings) * held(settings.dwellS, 0);
  } else {
    // Each list point gets its own dwell and its own least, depending on whether it keeps the
    // previous frequency.
    for (std::size_t i = 0; i < ListPoints(settings); ++i) {
      microseconds += held(ListDwellAt(settings, i), i);
    }
  }
  return static_cast<double>(microseconds) / 1e6;
}

std::optional<std::string> SettingsConflict(const Settings &settings) {
  const std::vector<double> &hz = settings.flatnessHz;
  // Counts are compared before order so the message names both sizes.
  if (hz.size() != settings.flatnessDb.size()) {
    return sweeplib::Format(
        "the flatness table's frequencies (%zu) and corrections (%zu) differ in number", hz.size(),
        settings.flatnessDb.size());
  }
  // greater_equal flags the first pair that is equal or falling, so repeated frequencies fail too;
  // an empty or one-entry table passes.
  if (std::ranges::adjacent_find(hz, std::greater_equal<>()) != hz.end()) {
    return std::string("the flatness table's frequencies do not ascend");
  }
  return std::nullopt;
}

}  // namespace varnel::serve
