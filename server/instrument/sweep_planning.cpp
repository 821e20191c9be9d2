// VarnelDevice's sweep planning: the present settings checked against each other and turned into
// the sequence INITiate runs, or the conflict that keeps it from running.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "pause.h"
#include "point_sweep.h"
#include "repeated_sequence.h"
#include "text_format.h"
#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Error;
using scpi::Result;
using Mode = Settings::Mode;

std::chrono::nanoseconds Nanoseconds(double seconds) {
  return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

Result Conflict(std::string detail) {
  return Result::Fail(Error::kSettingsConflict, std::move(detail));
}

// Whole microseconds, so that a dwell read as 0.035 is not below a least dwell of 35 ms by the
// last bit of a double. A dwell of 0 asks for the least.
bool BelowLeast(double seconds, std::chrono::milliseconds least) {
  return seconds > 0 && std::llround(seconds * 1e6) < least.count() * 1000;
}

/// Why a step's least dwell is what it is, as the refusal says it.
std::string WhyLeast(std::chrono::milliseconds least) {
  return least == kLeastLevelStepTime
             ? "a step that keeps the frequency sends the attenuator frame alone"
             : "a step that changes the frequency sends the frequency and the attenuator frames";
}

Result DwellRefused(const std::string &what, double seconds, std::chrono::milliseconds least) {
  return Result::Fail(
      Error::kDataOutOfRange,
      sweeplib::Format("%s %s S is below %s S, the least dwell of this step (%s; 0 or MIN runs "
                       "each step as short as the link allows)",
                       what.c_str(), scpi::FormatNumber(seconds).c_str(),
                       scpi::FormatNumber(static_cast<double>(least.count()) / 1000).c_str(),
                       WhyLeast(least).c_str()));
}

// Each point's dwell against its own least, with the modes and points the sweep starts with.
std::optional<Result> ListDwellRefused(const Settings &s) {
  for (std::size_t i = 0; i < ListPoints(s); ++i) {
    const double dwell = ListDwellAt(s, i);
    const std::chrono::milliseconds least = LeastDwellAt(s, i);
    if (!BelowLeast(dwell, least)) continue;
    const std::string what = s.listDwellS.empty() ? std::string("SWE:DWEL")
                             : s.listDwellS.size() == 1
                                 ? std::string("LIST:DWEL")
                                 : "LIST:DWEL point " + std::to_string(i + 1);
    return DwellRefused(what + " (list point " + std::to_string(i + 1) + ")", dwell, least);
  }
  return std::nullopt;
}

bool Whole(double value) { return value == std::floor(value); }

}  // namespace

VarnelDevice::PlanOrRefusal VarnelDevice::Plan() const {
  const Settings &s = settings_;
  const bool frequencySweep = s.frequencyMode == Mode::kSweep;
  const bool levelSweep = s.levelMode == Mode::kSweep;
  if (frequencySweep + levelSweep + ListMode(s) > 1) {
    return Conflict(sweeplib::Format("FREQ:MODE %s and POW:MODE %s cannot run together",
                                     ModeText(s.frequencyMode).data(),
                                     ModeText(s.levelMode).data()));
  }
  if (ListMode(s)) return ListPlan();
  if (!frequencySweep && !levelSweep) {
    return Conflict("FREQ:MODE and POW:MODE are both CW: there is nothing to sweep");
  }
  if (BelowLeast(s.dwellS, LeastDwell(s))) return DwellRefused("SWE:DWEL", s.dwellS, LeastDwell(s));
  return frequencySweep ? FrequencyPlan() : LevelPlan();
}

VarnelDevice::PlanOrRefusal VarnelDevice::FrequencyPlan() const {
  const Settings &s = settings_;
  if (s.spacing == Settings::Spacing::kLogarithmic && s.startHz <= 0) {
    return Conflict(
        "SWE:SPAC LOG spaces the points by frequency ratios, which need a START above "
        "0 Hz (START is 0 Hz)");
  }
  const double dbm = s.levelDbm;
  const auto dwell = Nanoseconds(s.dwellS);
  // Up and linear, the engine steps it as the window and the tool do; otherwise its points are
  // computed one by one, from the top for DOWN.
  if (s.spacing == Settings::Spacing::kLinear && !s.sweepDown) {
    return sweeplib::FrequencySequence(
        {static_cast<std::int64_t>(s.startHz), static_cast<std::int64_t>(s.stopHz),
         static_cast<std::int64_t>(s.stepHz), dbm, dwell, continuous_});
  }
  const std::int64_t points = SweepPoints(s);
  return std::make_unique<PointSweep>(
      points,
      [s, points, dbm, dwell](std::int64_t index) {
        const double hz = SweepHzAt(s, index, points);
        return sweeplib::ExactTone{static_cast<std::uint32_t>(std::llround(hz / kHzPerStep)), dbm,
                                   dwell};
      },
      s.sweepDown, continuous_);
}

VarnelDevice::PlanOrRefusal VarnelDevice::LevelPlan() const {
  const Settings &s = settings_;
  const std::uint32_t tenHzSteps = ToneSteps(s);
  const auto dwell = Nanoseconds(s.dwellS);
  // Whole dBm upwards, the engine steps it as the window and the tool do; any other levels are
  // computed one by one, so that -20.5 dBm goes out as -20.5 dBm.
  if (!s.sweepDown && Whole(s.startDbm) && Whole(s.stopDbm) && Whole(s.stepDb)) {
    return sweeplib::LevelSequence(
        {static_cast<std::int32_t>(s.startDbm), static_cast<std::int32_t>(s.stopDbm),
         static_cast<std::int32_t>(s.stepDb), tenHzSteps, dwell, continuous_});
  }
  return std::make_unique<PointSweep>(
      SweepPoints(s),
      [start = s.startDbm, step = s.stepDb, tenHzSteps, dwell](std::int64_t index) {
        return sweeplib::ExactTone{tenHzSteps, start + static_cast<double>(index) * step, dwell};
      },
      s.sweepDown, continuous_);
}

VarnelDevice::PlanOrRefusal VarnelDevice::ListPlan() const {
  const Settings &s = settings_;
  const bool frequencies = s.frequencyMode == Mode::kList;
  const bool levels = s.levelMode == Mode::kList;
  const std::size_t points = ListPoints(s);
  if (points == 0) {
    return Conflict(std::string(frequencies ? "LIST:FREQ" : "LIST:POW") +
                    " holds no values: the list has no points");
  }
  if (auto conflict = ListLengthConflict(s)) {
    return Result::Fail(Error::kListsNotSameLength, std::move(*conflict));
  }
  if (auto refused = ListDwellRefused(s)) return std::move(*refused);
  const bool loop = continuous_ || std::isinf(s.listCount);
  sweeplib::ListSettings list{{}, levels ? s.listDbm : std::vector<double>{s.levelDbm}, {}, loop};
  for (std::size_t i = 0; i < points; ++i) {
    list.tenHzSteps.push_back(frequencies ? static_cast<std::uint32_t>(s.listHz[i] / kHzPerStep)
                                          : ToneSteps(s));
  }
  for (const double seconds : s.listDwellS.empty() ? std::vector<double>{s.dwellS} : s.listDwellS) {
    list.dwell.push_back(Nanoseconds(seconds));
  }
  const LevelAsking asking = Asking();
  for (std::size_t i = 0; i < points; ++i) {
    const double dbm = list.dbm.size() == 1 ? list.dbm[0] : list.dbm[i];
    const double asked = asking.AskedDbm(list.tenHzSteps[i], dbm);
    const auto span = LevelSpan(list.tenHzSteps[i]);
    if (asked < span.first || asked > span.second) {
      return Conflict("list point " + std::to_string(i + 1) + ": " + scpi::FormatNumber(asked) +
                      " dBm lies outside " + LevelSpanText(span) + " at " +
                      HzText(list.tenHzSteps[i]) + " Hz");
    }
  }
  auto once = sweeplib::ListSequence(std::move(list));
  if (loop || s.listCount <= 1) return once;
  return std::make_unique<RepeatedSequence>(std::move(once),
                                            static_cast<std::uint64_t>(s.listCount));
}

}  // namespace varnel::serve
