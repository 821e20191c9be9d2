/*
 * Computes, for a SweepSettings whose member initialisers give its starting values, the mode each
 * mode word stands for, the points of a stepped sweep, the frequency of a sweep point, whether the
 * frequency is held, the least dwell and the time one pass takes. The least dwell here is one
 * value for the whole sweep, chosen by FrequencyHeld alone, and SweepSeconds applies it to every
 * point. Summing separate list dwells expects ListLengthConflict to have passed.
 */
#include "sweep_settings.h"

#include <algorithm>
#include <cmath>

#include "device_values.h"
#include "pause.h"
#include "text_format.h"

namespace varnel::serve {
namespace {

using Mode = SweepSettings::Mode;

// By the index of kModeWords: CW and FIXed are one mode.
constexpr std::array<Mode, kModeWords.size()> kModesOfWords = {Mode::kFixed, Mode::kFixed,
                                                               Mode::kSweep, Mode::kList};

std::int64_t SteppedPoints(double start, double stop, double step) {
  // With the starting values 100 MHz to 500 MHz in 10 MHz steps: 400e6 / 10e6 is 40, plus the
  // start makes 41 points; a stop below the start gives 1.
  return stop < start ? 1 : static_cast<std::int64_t>(std::floor((stop - start) / step)) + 1;
}

}  // namespace

// at() throws std::out_of_range for an index past the four words rather than reading beyond the
// array.
Mode ModeOfWord(std::size_t index) { return kModesOfWords.at(index); }

std::string_view ModeText(Mode mode) {
  return mode == Mode::kSweep ? "SWE" : mode == Mode::kList ? "LIST" : "CW";
}

std::int64_t SweepPoints(const SweepSettings &settings) {
  const SweepSettings &s = settings;
  // Levels count only when POW:MODE is SWEep; lists also fall to the frequency branch.
  return s.levelMode == Mode::kSweep ? SteppedPoints(s.startDbm, s.stopDbm, s.stepDbm)
                                     : SteppedPoints(s.startHz, s.stopHz, s.stepHz);
}

bool FrequencyHeld(const SweepSettings &settings) {
  return settings.frequencyMode == Mode::kFixed && settings.levelMode != Mode::kFixed;
}

std::chrono::milliseconds LeastDwell(const SweepSettings &settings) {
  // A held frequency needs only the level step; any other sweep needs the full tone time.
  return FrequencyHeld(settings) ? kLeastLevelStepTime : kLeastToneTime;
}

double LeastDwellSeconds(const SweepSettings &settings) {
  // Converts the millisecond count to a fractional number of seconds.
  return std::chrono::duration<double>(LeastDwell(settings)).count();
}

bool ListMode(const SweepSettings &settings) {
  return settings.frequencyMode == Mode::kList || settings.levelMode == Mode::kList;
}

std::size_t ListPoints(const SweepSettings &settings) {
  return settings.frequencyMode == Mode::kList ? settings.listHz.size() : settings.listDbm.size();
}

std::optional<std::string> ListLengthConflict(const SweepSettings &settings) {
  const std::size_t points = ListPoints(settings);
  const bool levelsPerPoint =
      settings.frequencyMode == Mode::kList && settings.levelMode == Mode::kList;
  const std::size_t levels = levelsPerPoint ? settings.listDbm.size() : 1;
  const std::size_t dwells = std::max<std::size_t>(settings.listDwellS.size(), 1);
  // Zero points accepts a level or dwell count of zero or one.
  const auto fits = [points](std::size_t count) { return count == 1 || count == points; };
  if (fits(levels) && fits(dwells)) return std::nullopt;
  return sweeplib::Format(
      "the list has %zu points, %zu levels and %zu dwell times: levels and "
      "dwell times must be one or one per point",
      points, levels, dwells);
}

double SweepHzAt(const SweepSettings &settings, std::int64_t index, std::int64_t points) {
  const SweepSettings &s = settings;
  if (s.spacing == SweepSettings::Spacing::kLinear || points < 2) {
    return s.startHz + static_cast<double>(index) * s.stepHz;
  }
  const double fraction = static_cast<double>(index) / static_cast<double>(points - 1);
  const double hz = s.startHz * std::pow(s.stopHz / s.startHz, fraction);
  // Snaps the log-spaced value to the nearest multiple of kHzPerStep.
  return std::nearbyint(hz / kHzPerStep) * kHzPerStep;
}

// Summed in whole microseconds, so that 41 points of 0.1 s take 4.1 s and not a bit more.
double SweepSeconds(const SweepSettings &settings) {
  // Rounded once to whole microseconds so the maximum below compares integers.
  const long long least = std::llround(LeastDwellSeconds(settings) * 1e6);
  // A dwell of 0 falls below the least and takes it.
  const auto held = [least](double dwell) { return std::max(std::llround(dwell * 1e6), least); };
  long long microseconds = 0;
  if (!ListMode(settings)) {
    // Every non-list point shares one dwell: 41 points of dwell 0 take 41 least dwells.
    microseconds = SweepPoints(settings) * held(settings.dwellS);
  } else if (settings.listDwellS.size() > 1) {
    // Sums the listed dwells themselves, one per point when the lengths fit.
    for (const double dwell : settings.listDwellS) microseconds += held(dwell);
  } else {
    // LIST:DWELl's one value, or SWEep:DWELl when it holds none, for every point.
    const double dwell = settings.listDwellS.empty() ? settings.dwellS : settings.listDwellS[0];
    // One dwell for every point, multiplied by the point count.
    microseconds = static_cast<long long>(ListPoints(settings)) * held(dwell);
  }
  return static_cast<double>(microseconds) / 1e6;
}

}  // namespace varnel::serve
