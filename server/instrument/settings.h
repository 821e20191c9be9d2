// settings.h - everything the instrument's commands set and *SAV keeps: the tone the user set
// (FREQ and POW), the sweep and list settings between one INITiate and the next, the trigger
// source, the output state and the level corrections (POW:OFFS, the flatness table and CORR);
// the words of the modes; and what follows from them: the points, the least dwell each step needs
// on the link, the time a sweep takes. Each member is described once, by its row in the command
// table (varnel_commands.cpp), which gives its *RST value (DefaultSettings).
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

struct Settings {
  enum class Mode { kFixed, kSweep, kList };
  enum class Spacing { kLinear, kLogarithmic };

  // The tone the user set: what FREQ? and POW? answer and a single tone sends. A sweep's points
  // and what went out on the wire are not settings (VarnelDevice's ToneOnWire).
  double frequencyHz{};
  double levelDbm{};  // as POW takes it: the level offset included
  Mode frequencyMode{};
  Mode levelMode{};
  double startHz{};
  double stopHz{};
  double stepHz{};
  double startDbm{};
  double stopDbm{};
  double stepDb{};
  double dwellS{};  // 0: as short as the link allows
  std::vector<double> listHz;
  std::vector<double> listDbm;
  std::vector<double> listDwellS;
  bool outputOn{};
  double levelOffsetDb{};
  bool correctionOn{};
  std::vector<double> flatnessHz;  // strictly ascending, one correction each
  std::vector<double> flatnessDb;
  Spacing spacing{};
  bool sweepDown{};
  double listCount{};  // passes of a list; INFinity (continuous) as infinity
  bool triggerBus{};

  friend bool operator==(const Settings &, const Settings &) = default;
};

/// The settings as *RST leaves them: each member at its row's default.
const Settings &DefaultSettings();

/// The 10 Hz count of the tone set.
std::uint32_t ToneSteps(const Settings &settings);

/// The words FREQ:MODE and POW:MODE take (patterns as in the command table), and the mode each
/// stands for (CW and FIXed are one).
inline constexpr std::array<std::string_view, 4> kModeWords = {"CW", "FIXed", "SWEep", "LIST"};
inline constexpr std::array<Settings::Mode, 4> kModesOfWords = {
    Settings::Mode::kFixed, Settings::Mode::kFixed, Settings::Mode::kSweep, Settings::Mode::kList};

/// A mode as FREQ:MODE? and POW:MODE? answer it, and messages name it: CW, SWE or LIST.
std::string_view ModeText(Settings::Mode mode);

/// SWEep:POINts?: the points of the level sweep when POW:MODE is SWEep, else of the frequency
/// sweep; a stepped sweep's points being its start, then every step while not beyond its stop.
std::int64_t SweepPoints(const Settings &settings);

/// Whether the sweep INIT runs keeps the frequency set (a level sweep, or a level list with
/// FREQ:MODE CW), so that its steps change the attenuator alone.
bool FrequencyHeld(const Settings &settings);

/// Whether INIT runs a list (FREQ:MODE or POW:MODE is LIST).
bool ListMode(const Settings &settings);

/// A list's points: its frequencies when FREQ:MODE is LIST, else its levels.
std::size_t ListPoints(const Settings &settings);

/// Why the lists cannot run together (their lengths named), or nothing: the levels (with
/// POW:MODE LIST beside FREQ:MODE LIST) and the dwell times must be one or one per point.
std::optional<std::string> ListLengthConflict(const Settings &settings);

/// The least dwell of step `index` of the sweep INIT runs: the time its tone takes on the link,
/// 5 ms where it keeps the frequency of the point before it (the one before the first being the
/// last, as a looping list comes round), else 35 ms. A list's lengths must fit.
std::chrono::milliseconds LeastDwellAt(const Settings &settings, std::size_t index);

/// The least dwell of the sweep INIT runs, over all its steps: what SWEep:DWELl? MIN answers.
std::chrono::milliseconds LeastDwell(const Settings &settings);

/// The dwell of list point `index`: LIST:DWELl's own, its one value, or SWEep:DWELl when it
/// holds none.
double ListDwellAt(const Settings &settings, std::size_t index);

/// The frequency of point `index` of the frequency sweep of `points` points: START plus whole
/// STEPs (LINear), or evenly spaced in log frequency from START to STOP and rounded to the
/// nearest 10 Hz (LOGarithmic, which needs a START above 0).
double SweepHzAt(const Settings &settings, std::int64_t index, std::int64_t points);

/// SWEep:TIME?: what one pass of the sweep INIT runs takes, each point held for its dwell or its
/// least dwell where that is longer. A list's lengths must fit (ListLengthConflict).
double SweepSeconds(const Settings &settings);

/// Why `settings` cannot stand together, or nothing: the flatness table's frequencies and
/// corrections differ in number or the frequencies do not ascend. What a recalled state is
/// checked against beside each value's own range.
std::optional<std::string> SettingsConflict(const Settings &settings);

}  // namespace varnel::serve
