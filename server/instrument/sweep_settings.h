// sweep_settings.h - what FREQ:MODE, POW:MODE and their STARt, STOP, STEP, SWEep:DWELl and the
// LIST values hold between one INITiate and the next, the output state and the level corrections
// (POW:OFFS, the flatness table and CORR), and the words of the modes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

}  // namespace varnel::serve
