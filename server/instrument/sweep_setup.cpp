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
using Mode = SweepSettings::Mode;

/// Half a span, rounded down to the 10 Hz grid: the centre is START plus it, so that a centre set
/// is the centre answered whatever the span.
double HalfSpan(double spanHz) { return std::floor(spanHz / (2 * kHzPerStep)) * kHzPerStep; }

/// How LIST:COUNt? answers INFinity: the number the standard gives it.
constexpr std::string_view kInfinityResponse = "9.9E+37";

}  // namespace

void VarnelDevice::SetCentre(Call &call) {
  const SweepSettings &s = sweepSettings_;
  PlaceSpan(call, std::get<double>(call.value), s.stopHz - s.startHz);
}

void VarnelDevice::AnswerCentre(Call &call) {
  const SweepSettings &s = sweepSettings_;
  call.AnswerNumber(s.startHz + HalfSpan(s.stopHz - s.startHz));
}

void VarnelDevice::SetSpan(Call &call) {
  const SweepSettings &s = sweepSettings_;
  PlaceSpan(call, s.startHz + HalfSpan(s.stopHz - s.startHz), std::get<double>(call.value));
}

void VarnelDevice::AnswerSpan(Call &call) {
  call.AnswerNumber(sweepSettings_.stopHz - sweepSettings_.startHz);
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
  sweepSettings_.startHz = start;
  sweepSettings_.stopHz = stop;
  call.Reply(Result::Done());
}

// The step is the span over points - 1, rounded down to the sweep's grid (10 Hz; whole dBm for
// the level sweep), so that the last point is STOP or short of it by less than points - 1 grid
// steps (20 dB in 4 whole-dBm points: -30, -24, -18, -12).
// Where no such step gives as many points (a level span that whole dBm do not divide into them,
// or more points than the grid holds), the points are refused and the step is kept: a count the
// sweep would not run is never taken silently.
void VarnelDevice::SetSweepPoints(Call &call) {
  const auto points = static_cast<std::int64_t>(std::get<double>(call.value));
  SweepSettings tried = sweepSettings_;
  const bool level = tried.levelMode == Mode::kSweep;
  const double grid = level ? 1.0 : kHzPerStep;
  const double span = level ? tried.stopDbm - tried.startDbm : tried.stopHz - tried.startHz;
  const double step =
      std::max(grid, std::floor(span / static_cast<double>(points - 1) / grid) * grid);
  (level ? tried.stepDbm : tried.stepHz) = step;
  const std::int64_t given = SweepPoints(tried);
  if (given != points) {
    const char *unit = level ? "dBm" : "Hz";
    return call.Reply(Result::Fail(
        scpi::Error::kDataOutOfRange,
        sweeplib::Format("%lld points do not fit a span of %s %s: a step of %s %s gives %lld; "
                         "the step is kept",
                         static_cast<long long>(points), scpi::FormatWhole(span).c_str(), unit,
                         scpi::FormatWhole(step).c_str(), unit, static_cast<long long>(given))));
  }
  sweepSettings_ = std::move(tried);
  call.Reply(Result::Done());
}

void VarnelDevice::AnswerSweepTime(Call &call) {
  const SweepSettings &s = sweepSettings_;
  if (ListMode(s)) {
    if (auto conflict = ListLengthConflict(s)) {
      return call.Reply(Result::Fail(scpi::Error::kListsNotSameLength, std::move(*conflict)));
    }
  }
  call.AnswerNumber(SweepSeconds(s));
}

void VarnelDevice::AnswerListCount(Call &call) {
  if (std::isinf(sweepSettings_.listCount)) {
    return call.Reply(Result::Answer(std::string(kInfinityResponse)));
  }
  call.AnswerNumber(sweepSettings_.listCount);
}

scpi::Range VarnelDevice::DwellRange() const {
  scpi::Range range = kDwellRange;
  range.min = LeastDwellSeconds(sweepSettings_);
  return range;
}

}  // namespace varnel::serve
