// VarnelDevice's sweep planning: the present settings checked against each other and turned into
// the sequence INITiate runs, or the conflict that keeps it from running.
#include <chrono>
#include <cmath>
#include <string>

#include "text_format.h"
#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Error;
using scpi::Result;
using Mode = SweepSettings::Mode;

std::chrono::nanoseconds Nanoseconds(double seconds) {
  return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

}  // namespace

std::variant<std::unique_ptr<sweeplib::ExactSequence>, Result> VarnelDevice::Plan() const {
  const SweepSettings &s = sweepSettings_;
  const auto conflict = [](std::string detail) {
    return Result::Fail(Error::kSettingsConflict, std::move(detail));
  };
  const bool frequencySweep = s.frequencyMode == Mode::kSweep;
  const bool levelSweep = s.levelMode == Mode::kSweep;
  const bool list = s.frequencyMode == Mode::kList || s.levelMode == Mode::kList;
  if (frequencySweep + levelSweep + list > 1) {
    return conflict(sweeplib::Format("FREQ:MODE %s and POW:MODE %s cannot run together",
                                     ModeText(s.frequencyMode).data(),
                                     ModeText(s.levelMode).data()));
  }
  const auto dwell = Nanoseconds(s.dwellS);
  if (frequencySweep) {
    return sweeplib::FrequencySequence(
        {static_cast<std::int64_t>(s.startHz), static_cast<std::int64_t>(s.stopHz),
         static_cast<std::int64_t>(s.stepHz), setting_.dbm, dwell, continuous_});
  }
  if (levelSweep) {
    return sweeplib::LevelSequence(
        {static_cast<std::int32_t>(s.startDbm), static_cast<std::int32_t>(s.stopDbm),
         static_cast<std::int32_t>(s.stepDbm), setting_.tenHzSteps, dwell, continuous_});
  }
  if (!list) return conflict("FREQ:MODE and POW:MODE are both CW: there is nothing to sweep");
  return ListPlan();
}

std::variant<std::unique_ptr<sweeplib::ExactSequence>, Result> VarnelDevice::ListPlan() const {
  const SweepSettings &s = sweepSettings_;
  const bool frequencies = s.frequencyMode == Mode::kList;
  const bool levels = s.levelMode == Mode::kList;
  const std::size_t points = frequencies ? s.listHz.size() : s.listDbm.size();
  sweeplib::ListSettings list{
      {}, levels ? s.listDbm : std::vector<double>{setting_.dbm}, {}, continuous_};
  for (std::size_t i = 0; i < points; ++i) {
    list.tenHzSteps.push_back(frequencies ? static_cast<std::uint32_t>(s.listHz[i] / kHzPerStep)
                                          : setting_.tenHzSteps);
  }
  for (const double seconds : s.listDwellS.empty() ? std::vector<double>{s.dwellS} : s.listDwellS) {
    list.dwell.push_back(Nanoseconds(seconds));
  }
  const auto fits = [points](std::size_t count) { return count == 1 || count == points; };
  if (points == 0 || !fits(list.dbm.size()) || !fits(list.dwell.size())) {
    return Result::Fail(Error::kSettingsConflict,
                        sweeplib::Format("the list has %zu points, %zu levels and %zu dwell times: "
                                         "levels and dwell times must be one or one per point",
                                         points, list.dbm.size(), list.dwell.size()));
  }
  const LevelAsking asking = Asking();
  for (std::size_t i = 0; i < points; ++i) {
    const double dbm = list.dbm.size() == 1 ? list.dbm[0] : list.dbm[i];
    const double asked = asking.AskedDbm(list.tenHzSteps[i], dbm);
    const auto span = LevelSpan(list.tenHzSteps[i]);
    if (asked < span.first || asked > span.second) {
      return Result::Fail(Error::kSettingsConflict,
                          "list point " + std::to_string(i + 1) + ": " + scpi::FormatNumber(asked) +
                              " dBm lies outside " + LevelSpanText(span) + " at " +
                              HzText(list.tenHzSteps[i]) + " Hz");
    }
  }
  return sweeplib::ListSequence(std::move(list));
}

}  // namespace varnel::serve
