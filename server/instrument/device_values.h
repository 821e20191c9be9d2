// device_values.h - the values the device's commands take and answer: the frequency's step and
// range, the default tone, and the texts answers and messages give them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "instrument_model.h"
#include "level_correction.h"
#include "scpi/parameters.h"

namespace varnel::serve {

/// The instrument's frequency step, in the double the parameters are read in.
inline constexpr double kHzPerStep = StepHz();

/// The top of the instrument's band, not itself covered.
inline constexpr double kBandTopHz = static_cast<double>(InstrumentInUse().bandTopHz);

// The state after *RST, and the one before the first tone: the instrument model's default tone,
// which the window's single-tone fields also start from.
inline constexpr std::uint32_t kDefaultTenHzSteps = DefaultToneSteps();
inline constexpr double kDefaultDbm = InstrumentInUse().defaultTone.dbm;

/// Whole 10 Hz steps (a frequency rounded to the nearest) from 0 up to the last one below the
/// end of the calibration.
inline constexpr scpi::Range kFrequencyRange{0.0, kBandTopHz - kHzPerStep,
                                             kDefaultTenHzSteps *kHzPerStep, kHzPerStep};

// The ranges of the settings: what their commands take, and what a saved state that is recalled
// is held to. Levels are taken as given (the calibration holds hundredths of a dB); a dwell of 0
// holds each step as short as the link allows.
inline constexpr scpi::Unit kDbUnits[] = {{"DB", 1.0}};
/// A level the user asks for (a tone's, a sweep's, a list's): the calibration decides what is
/// reached, so the bounds only keep the numbers sane.
inline constexpr scpi::Range kLevelRange{-200.0, 200.0, kDefaultDbm};
inline constexpr scpi::Range kLevelStepRange{0.01, 400.0, 1.0};
inline constexpr scpi::Range kFrequencyStepRange{kHzPerStep, kBandTopHz, 10e6, kHzPerStep};
/// Dwells up to the longest the window's 32-bit millisecond counts hold.
inline constexpr scpi::Range kDwellRange{0.0, 4294967.295, 0.1};
/// Passes of a list, up to what the window's 32-bit counts hold; INFinity loops.
inline constexpr scpi::Range kListCountRange{1.0, 4294967295.0, 1.0, 1.0};
inline constexpr scpi::Range kOffsetRange{-200.0, 200.0, 0.0};
inline constexpr scpi::Range kFlatnessDbRange{-sweeplib::kMostFlatnessDb, sweeplib::kMostFlatnessDb,
                                              0.0};
inline constexpr std::size_t kMostListPoints = 10000;
/// As many points as a bench generator's user flatness table holds at most.
inline constexpr std::size_t kMostFlatnessPoints = 3201;

// The sweep *RST leaves: 100 to 500 MHz, and levels that the calibration reaches at the default
// tone's frequency, so that a level sweep straight after *RST sets every level it names.
inline constexpr double kSweepStartHz = 100e6;
inline constexpr double kSweepStopHz = 500e6;
inline constexpr double kSweepStartDbm = -20.0;
inline constexpr double kSweepStopDbm = 0.0;

/// The Hz of a count of 10 Hz steps, as a response gives it.
std::string HzText(std::uint32_t tenHzSteps);

/// A tone as messages name it: "300000000 Hz at -10 dBm".
std::string ToneText(std::uint32_t tenHzSteps, double dbm);

/// The levels the calibration reaches at a frequency, as messages give them: "-40.5 to 7.71 dBm".
std::string LevelSpanText(std::pair<double, double> span);

}  // namespace varnel::serve
