// varnel_device_sweeps.h - what the two files of VarnelDevice share: the ids of the sweep
// commands, the frequency range, and the small conversions both use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "instrument_model.h"
#include "scpi/parameters.h"
#include "scpi/session.h"
#include "varnel_device.h"

namespace varnel::serve {

// The sweep commands' row ids: they start above the device's others (varnel_device.cpp), so
// that Execute hands every row from kFrequencyMode on to ExecuteSweepCommand.
enum SweepCommand {
  kFrequencyMode = 100,
  kFrequencyStart,
  kFrequencyStop,
  kFrequencyStep,
  kLevelMode,
  kLevelStart,
  kLevelStop,
  kLevelStep,
  kSweepDwell,
  kSweepPoints,
  kListFrequency,
  kListLevel,
  kListDwell,
  kListPoints,
  kInitiate,
  kContinuous,
  kAbort,
};

/// The instrument's frequency step, in the double the parameters are read in.
inline constexpr double kHzPerStep = StepHz();

/// The top of the instrument's band, not itself covered.
inline constexpr double kBandTopHz = static_cast<double>(InstrumentInUse().bandTopHz);

/// Whole 10 Hz steps (a frequency rounded to the nearest) from 0 up to the last one below the
/// end of the calibration.
inline constexpr scpi::Range kFrequencyRange{
    0.0, kBandTopHz - kHzPerStep, VarnelDevice::kDefaultTenHzSteps *kHzPerStep, kHzPerStep};

/// The Hz of a count of 10 Hz steps, as a response gives it.
std::string HzText(std::uint32_t tenHzSteps);

/// A level the calibration predicts, to the hundredth of a dB that its entries hold (7.71, not
/// 7.710000000000001), so that answers and messages show it as the calibration gives it.
double CalibrationLevel(double dbm);

/// The levels the calibration reaches at a frequency, as messages give them: "-40.5 to 7.71 dBm".
std::string LevelSpanText(std::pair<double, double> span);

/// -109 or -108 when the unit's parameter count lies outside min to max.
std::optional<scpi::Result> CountFailure(const scpi::MessageUnit &unit, std::size_t min,
                                         std::size_t max);

/// The failure a conversion gave, as a result; nothing when it gave a value.
template <class T>
std::optional<scpi::Result> FailureOf(const scpi::Converted<T> &converted) {
  if (const auto *failure = std::get_if<scpi::Failure>(&converted)) {
    return scpi::Result::Fail(failure->error, failure->detail);
  }
  return std::nullopt;
}

}  // namespace varnel::serve
