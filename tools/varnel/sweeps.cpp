/*
 * Implements the three sweeps behind the factory functions: stepped frequency, stepped amplitude,
 * and a list of file entries. A caller calls Start once and then Tick at each tick. Each Tick asks
 * NextSteppedTick or NextFileTick what to do, and a kWrapToStart answer is turned into a new
 * Start, so a loop wrap resets the position exactly as the first start does. The stepped sweeps
 * convert their typed texts again at every tick and keep their current position as text. Each step
 * therefore begins from what that text reads back as.
 */
#include "sweeps.h"

#include <utility>

#include "controller/core/text_conversion.h"

namespace varnel::cli {
namespace {

using quorvel::AmplitudeTextToDbm;
using quorvel::FrequencyTextToHz;
using quorvel::SweepAction;

class FrequencySweep : public Sweep {
 public:
  explicit FrequencySweep(SteppedSweepTexts texts) : texts_(std::move(texts)) {}

  // Resets both the current text and the Hz position, so a wrap starts again from the typed start
  // and not from the last step.
  SweepTone Start() override {
    current_ = texts_.start;
    position_.Reset();
    return {SweepAction::kWrapToStart, FrequencyTextToHz(texts_.start), Level()};
  }

  SweepTone Tick() override {
    // The position in Hz is taken from position_ together with the current text; step and stop are
    // converted from their texts again on every call.
    const auto tick =
        quorvel::NextSteppedTick(position_.Hz(current_), FrequencyTextToHz(texts_.step),
                                 FrequencyTextToHz(texts_.stop), texts_.loop);
    if (tick.action == SweepAction::kWrapToStart) return Start();
    // Only kSetNext moves the position; after a kStop answer, current_ and position_ are left at
    // the last tone set.
    if (tick.action == SweepAction::kSetNext) current_ = position_.MoveTo(tick.next);
    return {tick.action, tick.next, Level()};
  }

 private:
  // The fixed level is converted again on each call and is never cached.
  std::int32_t Level() const { return AmplitudeTextToDbm(texts_.fixed); }

  SteppedSweepTexts texts_;
  std::string current_;
  quorvel::FrequencyPosition position_;
};

class AmplitudeSweep : public Sweep {
 public:
  explicit AmplitudeSweep(SteppedSweepTexts texts) : texts_(std::move(texts)) {}

  SweepTone Start() override {
    current_ = texts_.start;
    return {SweepAction::kWrapToStart, Frequency(), AmplitudeTextToDbm(texts_.start)};
  }

  SweepTone Tick() override {
    const auto tick =
        quorvel::NextSteppedTick(AmplitudeTextToDbm(current_), AmplitudeTextToDbm(texts_.step),
                                 AmplitudeTextToDbm(texts_.stop), texts_.loop);
    if (tick.action == SweepAction::kWrapToStart) return Start();
    // The new level is stored as its formatted text, so the next Tick reads back that text rather
    // than the raw value.
    if (tick.action == SweepAction::kSetNext) current_ = quorvel::FormatAmplitudeDbm(tick.next);
    return {tick.action, Frequency(), tick.next};
  }

 private:
  std::int64_t Frequency() const { return FrequencyTextToHz(texts_.fixed); }

  SteppedSweepTexts texts_;
  std::string current_;
};

class FileSweep : public Sweep {
 public:
  FileSweep(quorvel::SweepList entries, bool loop) : entries_(std::move(entries)), loop_(loop) {}

  SweepTone Start() override {
    position_ = 0;
    return ToneAt(SweepAction::kWrapToStart);
  }

  SweepTone Tick() override {
    const quorvel::FileTick tick = quorvel::NextFileTick(position_, entries_.size(), loop_);
    position_ = tick.position;
    // A stopped file sweep returns a tone of 0 Hz and 0 dBm, which carries no meaning beyond
    // kStop.
    if (tick.action == SweepAction::kStop) return {SweepAction::kStop, 0, 0};
    return ToneAt(tick.action);
  }

 private:
  SweepTone ToneAt(SweepAction action) const {
    // at() checks the index, so an empty list throws std::out_of_range instead of reading past the
    // end.
    const quorvel::SweepEntry& entry = entries_.at(position_);
    return {action, FrequencyTextToHz(entry.frequency), AmplitudeTextToDbm(entry.amplitude)};
  }

  quorvel::SweepList entries_;
  bool loop_;
  // The index of the entry most recently set; NextFileTick gets it and returns the next one.
  std::uint32_t position_ = 0;
};

}  // namespace

std::unique_ptr<Sweep> MakeFrequencySweep(SteppedSweepTexts texts) {
  return std::make_unique<FrequencySweep>(std::move(texts));
}

std::unique_ptr<Sweep> MakeAmplitudeSweep(SteppedSweepTexts texts) {
  return std::make_unique<AmplitudeSweep>(std::move(texts));
}

std::unique_ptr<Sweep> MakeFileSweep(quorvel::SweepList entries, bool loop) {
  return std::make_unique<FileSweep>(std::move(entries), loop);
}

}  // namespace varnel::cli
