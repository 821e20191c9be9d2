/*
 * Carries out the single tone and the three sweeps over texts. SweepSequence dispatches Start and
 * Tick to one of them through a variant. Each step turns texts into a Tone with ToneOf and writes
 * what the Current fields show, while NextSteppedTick and NextFileTick decide the step. Of the
 * three sweeps, only FrequencySweep keeps state of its own: a FrequencyPosition that is reset
 * whenever the frequency returns to start.
 */
#include "sweep_engine.h"

#include "text_conversion.h"

namespace sweeplib {
namespace {

/// Shows entry `position` of `list` and gives its tone.
SweepStep PlayEntry(SweepAction action, const SweepList &list, std::uint32_t position,
                    CurrentTexts &current) {
  // The index is not checked here. Callers pass 0 only after the empty check, or a position from a
  // NextFileTick step that did not stop.
  const SweepEntry &entry = list[position];
  current.frequency = entry.frequency;
  current.amplitude = entry.amplitude;
  return {action, ToneOf(entry.frequency, entry.amplitude)};
}

// Overloaded collects the call operators of several lambdas into one visitor. The deduction guide
// below lets it be built from lambdas without naming their types.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

Tone ToneOf(std::string_view frequency, std::string_view amplitude) {
  return {FrequencyTextToHz(frequency), AmplitudeTextToDbm(amplitude)};
}

Tone SingleTone(std::string_view frequency, std::string_view amplitude, CurrentTexts &current) {
  current.frequency = frequency;
  current.amplitude = amplitude;
  return ToneOf(frequency, amplitude);
}

SweepStep FrequencySweep::Start(const SteppedSweepTexts &texts, CurrentTexts &current) {
  current.amplitude = texts.fixed;
  current.frequency = texts.start;
  position_.Reset();
  return {SweepAction::kWrapToStart, ToneOf(texts.start, texts.fixed)};
}

SweepStep FrequencySweep::Tick(const SteppedSweepTexts &texts, CurrentTexts &current) {
  // The position comes from position_.Hz, which gives the Hz behind the text it wrote last rather
  // than reparsing that text. Rounding in the shown text therefore cannot drift the sweep.
  const auto tick = NextSteppedTick(position_.Hz(current.frequency), FrequencyTextToHz(texts.step),
                                    FrequencyTextToHz(texts.stop), texts.loop);
  switch (tick.action) {
    case SweepAction::kSetNext:
      current.frequency = position_.MoveTo(tick.next);
      // The next tone keeps the exact Hz from the step. The level text is read again at each tick,
      // so an edited level counts from this tick on.
      return {SweepAction::kSetNext, {tick.next, AmplitudeTextToDbm(texts.fixed)}};
    case SweepAction::kWrapToStart:
      current.frequency = texts.start;
      position_.Reset();
      return {SweepAction::kWrapToStart, ToneOf(texts.start, texts.fixed)};
    case SweepAction::kStop:
      break;
  }
  // kStop gives an empty tone, which is not to be set, and leaves both Current texts as they were.
  return {SweepAction::kStop, {}};
}

SweepStep AmplitudeSweep::Start(const SteppedSweepTexts &texts, CurrentTexts &current) {
  current.amplitude = texts.start;
  current.frequency = texts.fixed;
  return {SweepAction::kWrapToStart, ToneOf(texts.fixed, texts.start)};
}

SweepStep AmplitudeSweep::Tick(const SteppedSweepTexts &texts, CurrentTexts &current) {
  // The position is the whole dBm read back from the Current amplitude text, which the kSetNext
  // branch writes with FormatAmplitudeDbm.
  const auto tick =
      NextSteppedTick(AmplitudeTextToDbm(current.amplitude), AmplitudeTextToDbm(texts.step),
                      AmplitudeTextToDbm(texts.stop), texts.loop);
  switch (tick.action) {
    case SweepAction::kSetNext:
      current.amplitude = FormatAmplitudeDbm(tick.next);
      return {SweepAction::kSetNext, {FrequencyTextToHz(texts.fixed), tick.next}};
    case SweepAction::kWrapToStart:
      current.amplitude = texts.start;
      return {SweepAction::kWrapToStart, ToneOf(texts.fixed, texts.start)};
    case SweepAction::kStop:
      break;
  }
  return {SweepAction::kStop, {}};
}

SweepStep FileSweep::Start(const SweepList &list, std::uint32_t &position, CurrentTexts &current) {
  // An empty list stops before position is touched.
  if (list.empty()) return {SweepAction::kStop, {}};
  position = 0;
  return PlayEntry(SweepAction::kWrapToStart, list, position, current);
}

SweepStep FileSweep::Tick(const SweepList &list, bool loop, std::uint32_t &position,
                          CurrentTexts &current) {
  // position takes the step's result even on kStop, so a later Tick continues from where
  // NextFileTick left it.
  const FileTick tick = NextFileTick(position, list.size(), loop);
  position = tick.position;
  if (tick.action == SweepAction::kStop) return {SweepAction::kStop, {}};
  return PlayEntry(tick.action, list, position, current);
}

SweepSequence SweepSequence::Frequency(SteppedSweepTexts texts) {
  return SweepSequence(FrequencyState{std::move(texts), {}});
}

SweepSequence SweepSequence::Amplitude(SteppedSweepTexts texts) {
  return SweepSequence(AmplitudeState{std::move(texts)});
}

SweepSequence SweepSequence::File(SweepList list, bool loop) {
  return SweepSequence(FileState{std::move(list), loop, 0});
}

SweepStep SweepSequence::Start() {
  return std::visit(
      Overloaded{
          [&](FrequencyState &s) { return s.sweep.Start(s.texts, current_); },
          [&](AmplitudeState &s) { return AmplitudeSweep::Start(s.texts, current_); },
          [&](FileState &s) { return FileSweep::Start(s.list, s.position, current_); },
      },
      kind_);
}

SweepStep SweepSequence::Tick() {
  return std::visit(
      Overloaded{
          [&](FrequencyState &s) { return s.sweep.Tick(s.texts, current_); },
          [&](AmplitudeState &s) { return AmplitudeSweep::Tick(s.texts, current_); },
          [&](FileState &s) { return FileSweep::Tick(s.list, s.loop, s.position, current_); },
      },
      kind_);
}

}  // namespace sweeplib
