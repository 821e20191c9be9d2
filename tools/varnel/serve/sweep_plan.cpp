#include "sweep_plan.h"

#include "sweep_step.h"

namespace varnel::serve {
namespace {

using sweeplib::SweepAction;

constexpr std::int64_t kHzPerStep = 10;

class FrequencySweep : public SweepPlan {
 public:
  explicit FrequencySweep(const FrequencySweepSettings& settings) : settings_(settings) {}

  PlannedTone Start() override {
    hz_ = settings_.startHz;
    return Tone();
  }

  std::optional<PlannedTone> Tick() override {
    const auto tick =
        sweeplib::NextSteppedTick(hz_, settings_.stepHz, settings_.stopHz, settings_.loop);
    if (tick.action == SweepAction::kStop) return std::nullopt;
    if (tick.action == SweepAction::kWrapToStart) return Start();
    hz_ = tick.next;
    return Tone();
  }

 private:
  PlannedTone Tone() const {
    return {static_cast<std::uint32_t>(hz_ / kHzPerStep), settings_.dbm, settings_.dwell};
  }

  FrequencySweepSettings settings_;
  std::int64_t hz_ = 0;
};

class LevelSweep : public SweepPlan {
 public:
  explicit LevelSweep(const LevelSweepSettings& settings) : settings_(settings) {}

  PlannedTone Start() override {
    dbm_ = settings_.startDbm;
    return Tone();
  }

  std::optional<PlannedTone> Tick() override {
    const auto tick =
        sweeplib::NextSteppedTick(dbm_, settings_.stepDbm, settings_.stopDbm, settings_.loop);
    if (tick.action == SweepAction::kStop) return std::nullopt;
    if (tick.action == SweepAction::kWrapToStart) return Start();
    dbm_ = tick.next;
    return Tone();
  }

 private:
  PlannedTone Tone() const { return {settings_.tenHzSteps, static_cast<double>(dbm_), settings_.dwell}; }

  LevelSweepSettings settings_;
  std::int32_t dbm_ = 0;
};

class ListSweep : public SweepPlan {
 public:
  explicit ListSweep(ListSettings settings) : settings_(std::move(settings)) {}

  PlannedTone Start() override {
    position_ = 0;
    return Tone();
  }

  std::optional<PlannedTone> Tick() override {
    const sweeplib::FileTick tick =
        sweeplib::NextFileTick(position_, settings_.tenHzSteps.size(), settings_.loop);
    position_ = tick.position;
    if (tick.action == SweepAction::kStop) return std::nullopt;
    return Tone();
  }

 private:
  template <class T>
  static const T& At(const std::vector<T>& values, std::size_t position) {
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

std::unique_ptr<SweepPlan> MakeFrequencySweep(const FrequencySweepSettings& settings) {
  return std::make_unique<FrequencySweep>(settings);
}

std::unique_ptr<SweepPlan> MakeLevelSweep(const LevelSweepSettings& settings) {
  return std::make_unique<LevelSweep>(settings);
}

std::unique_ptr<SweepPlan> MakeListSweep(ListSettings settings) {
  return std::make_unique<ListSweep>(std::move(settings));
}

}  // namespace varnel::serve
