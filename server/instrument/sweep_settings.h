// sweep_settings.h - what FREQ:MODE, POW:MODE and their STARt, STOP, STEP, the SWEep and LIST
// values and the trigger source hold between one INITiate and the next, the output state and the
// level corrections (POW:OFFS, the flatness table and CORR), the words of the modes, and what
// follows from them: the points, the least dwell the link allows, the time a sweep takes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::serve {

/// The settings as *RST leaves them.
struct SweepSettings {
  enum class Mode { kFixed, kSweep, kList };
  Mode frequencyMode = Mode::kFixed;
  Mode levelMode = Mode::kFixed;
  double startHz = 100e6;
  double stopHz = 500e6;
  double stepHz = 10e6;
  double startDbm = -30;
  double stopDbm = -10;
  double stepDbm = 1;
  double dwellS = 0.1;
  std::vector<double> listHz;
  std::vector<double> listDbm;
  std::vector<double> listDwellS;
  bool outputOn = true;
  double levelOffsetDb = 0;
  bool correctionOn = false;
  std::vector<double> flatnessHz;
  std::vector<double> flatnessDb;
  enum class Spacing { kLinear, kLogarithmic };
  Spacing spacing = Spacing::kLinear;
  bool sweepDown = false;
  double listCount = 1;  // passes of a list; INFinity (continuous) as infinity
  bool triggerBus = false;

  friend bool operator==(const SweepSettings &, const SweepSettings &) = default;
};

/// The words FREQ:MODE and POW:MODE take (patterns as in the command table).
inline constexpr std::array<std::string_view, 4> kModeWords = {"CW", "FIXed", "SWEep", "LIST"};

/// The mode the word of kModeWords at `index` stands for.
SweepSettings::Mode ModeOfWord(std::size_t index);

/// A mode as FREQ:MODE? and POW:MODE? answer it, and messages name it: CW, SWE or LIST.
std::string_view ModeText(SweepSettings::Mode mode);

/// SWEep:POINts?: the points of the level sweep when POW:MODE is SWEep, else of the frequency
/// sweep; a stepped sweep's points being its start, then every step while not beyond its stop.
std::int64_t SweepPoints(const SweepSettings &settings);

/// Whether the sweep INIT runs keeps the frequency set (a level sweep, or a level list with
/// FREQ:MODE CW), so that its steps change the attenuator alone.
bool FrequencyHeld(const SweepSettings &settings);

/// The least dwell of the sweep INIT runs: the time its step takes on the link.
std::chrono::milliseconds LeastDwell(const SweepSettings &settings);
/// The same in seconds, as "0.035" reads (the lowest dwell a set of it takes).
double LeastDwellSeconds(const SweepSettings &settings);

/// Whether INIT runs a list (FREQ:MODE or POW:MODE is LIST).
bool ListMode(const SweepSettings &settings);

/// A list's points: its frequencies when FREQ:MODE is LIST, else its levels.
std::size_t ListPoints(const SweepSettings &settings);

/// Why the lists cannot run together (their lengths named), or nothing: the levels (with
/// POW:MODE LIST beside FREQ:MODE LIST) and the dwell times must be one or one per point.
std::optional<std::string> ListLengthConflict(const SweepSettings &settings);

/// The frequency of point `index` of the frequency sweep of `points` points: START plus whole
/// STEPs (LINear), or evenly spaced in log frequency from START to STOP and rounded to the
/// nearest 10 Hz (LOGarithmic, which needs a START above 0).
double SweepHzAt(const SweepSettings &settings, std::int64_t index, std::int64_t points);

/// SWEep:TIME?: what one pass of the sweep INIT runs takes, each point held for its dwell or the
/// least dwell where that is longer. A list's lengths must fit (ListLengthConflict).
double SweepSeconds(const SweepSettings &settings);

}  // namespace varnel::serve
