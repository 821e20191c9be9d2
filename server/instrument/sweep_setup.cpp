// VarnelDevice's sweep shape: FREQuency:CENTer and SPAN (views of START and STOP, so that the two
// pairs never disagree), SWEep:POINts (which sets the step), SWEep:TIME?, LIST:COUNt? and the
// dwells the link allows.
#include <algorithm>
#include <cmath>
#include <string>

#include "text_format.h"
#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Result;
using Mode = Settings::Mode;

/// Half a span, rounded down to the 10 Hz grid: the centre is START plus it, so that a centre set
/// is the centre answered whatever the span.
double HalfSpan(double spanHz) { return std::floor(spanHz / (2 * kHzPerStep)) * kHzPerStep; }

}  // namespace

void VarnelDevice::SetCentre(Call &call) {
  const Settings &s = settings_;
  PlaceSpan(call, std::get<double>(call.value), s.stopHz - s.startHz);
}

void VarnelDevice::AnswerCentre(Call &call) {
  const Settings &s = settings_;
  call.AnswerNumber(s.startHz + HalfSpan(s.stopHz - s.startHz));
}

void VarnelDevice::SetSpan(Call &call) {
  const Settings &s = settings_;
  PlaceSpan(call, s.startHz + HalfSpan(s.stopHz - s.startHz), std::get<double>(call.value));
}

void VarnelDevice::AnswerSpan(Call &call) {
  call.AnswerNumber(settings_.stopHz - settings_.startHz);
}

void VarnelDevice::PlaceSpan(Call &call, double centreHz, double spanHz) {
  const double start = centreHz - HalfSpan(spanHz);
  const double stop = start + spanHz;
  if (start < kFrequencyRange.min || stop > kFrequencyRange.max) {
    return call.Reply(Result::Fail(
        scpi::Error::kDataOutOfRange,
        sweeplib::Format("a span of %s Hz about %s Hz reaches from %s to %s Hz, beyond %s to %s "
                         "Hz; START and STOP are kept",
                         scpi::FormatWhole(spanHz).c_str(), scpi::FormatWhole(centreHz).c_str(),
                         scpi::FormatWhole(start).c_str(), scpi::FormatWhole(stop).c_str(),
                         scpi::FormatWhole(kFrequencyRange.min).c_str(),
                         scpi::FormatWhole(kFrequencyRange.max).c_str())));
  }
  settings_.startHz = start;
  settings_.stopHz = stop;
  call.Reply(Result::Done());
}

// The step is the span over points - 1: a level sweep's exactly, a frequency sweep's rounded down
// to the 10 Hz grid, so that its last point is STOP or short of it by less than points - 1 grid
// steps. Where no such step gives as many points (more points than the grid holds, a step below
// the least), the points are refused and the step is kept: a count the sweep would not run is
// never taken silently.
void VarnelDevice::SetSweepPoints(Call &call) {
  const auto points = static_cast<std::int64_t>(std::get<double>(call.value));
  Settings tried = settings_;
  const bool level = tried.levelMode == Mode::kSweep;
  const double span = level ? tried.stopDbm - tried.startDbm : tried.stopHz - tried.startHz;
  const double perPoint = span / static_cast<double>(points - 1);
  const double step =
      level ? perPoint : std::max(kHzPerStep, std::floor(perPoint / kHzPerStep) * kHzPerStep);
  (level ? tried.stepDb : tried.stepHz) = step;
  const std::int64_t given = SweepPoints(tried);
  const double leastStep = level ? kLevelStepRange.min : kFrequencyStepRange.min;
  if (given != points || step < leastStep) {
    const char *unit = level ? "dB" : "Hz";
    return call.Reply(Result::Fail(
        scpi::Error::kDataOutOfRange,
        sweeplib::Format("%lld points do not fit a span of %s %s: a step of %s %s gives %lld; "
                         "the step is kept",
                         static_cast<long long>(points), scpi::FormatNumber(span).c_str(), unit,
                         scpi::FormatNumber(step).c_str(), unit, static_cast<long long>(given))));
  }
  settings_ = std::move(tried);
  call.Reply(Result::Done());
}

void VarnelDevice::AnswerSweepTime(Call &call) {
  const Settings &s = settings_;
  if (ListMode(s)) {
    if (auto conflict = ListLengthConflict(s)) {
      return call.Reply(Result::Fail(scpi::Error::kListsNotSameLength, std::move(*conflict)));
    }
  }
  call.AnswerNumber(SweepSeconds(s));
}

scpi::Range VarnelDevice::DwellLimits() const {
  scpi::Range range = kDwellRange;
  range.min = std::chrono::duration<double>(LeastDwell(settings_)).count();
  return range;
}

}  // namespace varnel::serve
