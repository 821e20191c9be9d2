// device_values.h - the values the device's commands take and answer: the frequency's step and
// range, the default tone, and the texts answers and messages give them in.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "instrument_model.h"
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

/// Dwells in whole milliseconds, as the window's step times, up to the longest its 32 bits hold
/// (from the least the present sweep allows: VarnelDevice::DwellRange).
inline constexpr scpi::Range kDwellRange{0.0, 4294967.295, 0.1, 0.001};

/// The Hz of a count of 10 Hz steps, as a response gives it.
std::string HzText(std::uint32_t tenHzSteps);

/// A tone as messages name it: "300000000 Hz at -10 dBm".
std::string ToneText(std::uint32_t tenHzSteps, double dbm);

/// A level the calibration predicts, to the hundredth of a dB that its entries hold (7.71, not
/// 7.710000000000001), so that answers and messages show it as the calibration gives it.
double CalibrationLevel(double dbm);

/// The levels the calibration reaches at a frequency, as messages give them: "-40.5 to 7.71 dBm".
std::string LevelSpanText(std::pair<double, double> span);

}  // namespace varnel::serve
