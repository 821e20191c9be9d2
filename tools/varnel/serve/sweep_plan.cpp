/*
 * Builds the sweep plans the server steps through. Each plan gives a first tone from Start, then
 * one more per Tick, until Tick returns nothing. SteppedPlan wraps the engine's SteppedValues for
 * a frequency or level sweep and turns each value into a PlannedTone with the supplied function.
 * ListSweep walks the list's vectors by position, and NextFileTick decides the next position and
 * whether the sweep stops.
 */
#include "sweep_plan.h"

#include <functional>
#include <utility>

#include "instrument_model.h"
#include "sweep_engine.h"
#include "sweep_step.h"

namespace varnel::serve {
namespace {

using sweeplib::SweepAction;

// A stepped sweep of one number, by the engine's stepping rules; `toneOf` makes each value's tone.
template <class Int>
class SteppedPlan : public SweepPlan {
 public:
  SteppedPlan(sweeplib::SteppedValues<Int> values, std::function<PlannedTone(Int)> toneOf)
      : values_(values), toneOf_(std::move(toneOf)) {}

  PlannedTone Start() override { return toneOf_(values_.Start()); }

  std::optional<PlannedTone> Tick() override {
    const auto step = values_.Tick();
    // A stop ends the plan; any other action yields the stepped value's tone.
    if (step.action == SweepAction::kStop) return std::nullopt;
    return toneOf_(step.value);
  }

 private:
  sweeplib::SteppedValues<Int> values_;
  std::function<PlannedTone(Int)> toneOf_;
};

class ListSweep : public SweepPlan {
 public:
  explicit ListSweep(ListSettings settings) : settings_(std::move(settings)) {}

  PlannedTone Start() override {
    // Start rewinds to the first entry, so a plan can be started again.
    position_ = 0;
    return Tone();
  }

  std::optional<PlannedTone> Tick() override {
    const sweeplib::FileTick tick =
        sweeplib::NextFileTick(position_, settings_.tenHzSteps.size(), settings_.loop);
    // The position is stored even on a stop.
    position_ = tick.position;
    if (tick.action == SweepAction::kStop) return std::nullopt;
    return Tone();
  }

 private:
  template <class T>
  static const T &At(const std::vector<T> &values, std::size_t position) {
    // A vector with a single entry applies to every position; otherwise at() throws for a position
    // beyond its end.
    return values.size() == 1 ? values.front() : values.at(position);
  }

  PlannedTone Tone() const {
    return {settings_.tenHzSteps.at(position_), At(settings_.dbm, position_),
            At(settings_.dwell, position_)};
  }

  ListSettings settings_;
  std::uint32_t position_ = 0;
};

}  // namespace

std::unique_ptr<SweepPlan> MakeFrequencySweep(const FrequencySweepSettings &settings) {
  return std::make_unique<SteppedPlan<std::int64_t>>(
      sweeplib::SteppedValues<std::int64_t>(settings.startHz, settings.stopHz, settings.stepHz,
                                            settings.loop),
      [settings](std::int64_t hz) {
        // The Hz value is divided by the instrument's Hz per step with integer division, so any
        // remainder is dropped.
        return PlannedTone{static_cast<std::uint32_t>(hz / InstrumentInUse().hzPerStep),
                           settings.dbm, settings.dwell};
      });
}

std::unique_ptr<SweepPlan> MakeLevelSweep(const LevelSweepSettings &settings) {
  return std::make_unique<SteppedPlan<std::int32_t>>(
      sweeplib::SteppedValues<std::int32_t>(settings.startDbm, settings.stopDbm, settings.stepDbm,
                                            settings.loop),
      [settings](std::int32_t dbm) {
        // Only the level changes between tones; the frequency steps and the dwell come fixed from
        // the settings.
        return PlannedTone{settings.tenHzSteps, static_cast<double>(dbm), settings.dwell};
      });
}

std::unique_ptr<SweepPlan> MakeListSweep(ListSettings settings) {
  return std::make_unique<ListSweep>(std::move(settings));
}

}  // namespace varnel::serve
