/*
 * Builds the tone sequences that a sweep or list plays: a stepped frequency sweep, a stepped level
 * sweep, or a list of points, all behind ExactSequence. Start gives the first tone, and each Tick
 * gives the next until nullopt ends the run. SteppedValues and NextFileTick decide when to stop
 * and whether to loop. The code here only turns each value or position into an ExactTone.
 */
#include "exact_sequence.h"

#include <functional>
#include <utility>

#include "instrument_model.h"
#include "sweep_engine.h"
#include "sweep_step.h"

namespace sweeplib {
namespace {

// A stepped sweep of one number, by the engine's stepping rules; `toneOf` makes each value's tone.
template <class Int>
class SteppedNumbers : public ExactSequence {
 public:
  SteppedNumbers(SteppedValues<Int> values, std::function<ExactTone(Int)> toneOf)
      : values_(values), toneOf_(std::move(toneOf)) {}

  ExactTone Start() override { return toneOf_(values_.Start()); }

  std::optional<ExactTone> Tick() override {
    const auto step = values_.Tick();
    // kStop from the stepping rules ends the sequence, and no tone is made for that step.
    if (step.action == SweepAction::kStop) return std::nullopt;
    return toneOf_(step.value);
  }

 private:
  SteppedValues<Int> values_;
  std::function<ExactTone(Int)> toneOf_;
};

class ListPoints : public ExactSequence {
 public:
  explicit ListPoints(ListSettings settings) : settings_(std::move(settings)) {}

  ExactTone Start() override {
    // Start rewinds to the first point, so the same sequence can be run again.
    position_ = 0;
    return PointTone();
  }

  std::optional<ExactTone> Tick() override {
    // NextFileTick is given the current position, the number of frequency points and the loop
    // flag. It returns the next position, or kStop at the end of a list that does not loop.
    const FileTick tick = NextFileTick(position_, settings_.tenHzSteps.size(), settings_.loop);
    position_ = tick.position;
    if (tick.action == SweepAction::kStop) return std::nullopt;
    return PointTone();
  }

 private:
  template <class T>
  static const T &At(const std::vector<T> &values, std::size_t position) {
    // A one-value dbm or dwell list serves every point. Any other length is indexed with at(),
    // which throws when it is shorter than the frequency list.
    return values.size() == 1 ? values.front() : values.at(position);
  }

  ExactTone PointTone() const {
    return {settings_.tenHzSteps.at(position_), At(settings_.dbm, position_),
            At(settings_.dwell, position_)};
  }

  ListSettings settings_;
  std::uint32_t position_ = 0;
};

}  // namespace

std::unique_ptr<ExactSequence> FrequencySequence(const FrequencySweepSettings &settings) {
  return std::make_unique<SteppedNumbers<std::int64_t>>(
      SteppedValues<std::int64_t>(settings.startHz, settings.stopHz, settings.stepHz,
                                  settings.loop),
      [settings](std::int64_t hz) {
        // Integer division by the instrument's Hz per step truncates. With 10 Hz per step, 1234567
        // Hz becomes step 123456.
        return ExactTone{static_cast<std::uint32_t>(hz / varnel::InstrumentInUse().hzPerStep),
                         settings.dbm, settings.dwell};
      });
}

std::unique_ptr<ExactSequence> LevelSequence(const LevelSweepSettings &settings) {
  return std::make_unique<SteppedNumbers<std::int32_t>>(
      SteppedValues<std::int32_t>(settings.startDbm, settings.stopDbm, settings.stepDbm,
                                  settings.loop),
      [settings](std::int32_t dbm) {
        // A level sweep keeps one frequency for every point and steps only the whole-dBm level.
        return ExactTone{settings.tenHzSteps, static_cast<double>(dbm), settings.dwell};
      });
}

std::unique_ptr<ExactSequence> ListSequence(ListSettings settings) {
  return std::make_unique<ListPoints>(std::move(settings));
}

}  // namespace sweeplib
