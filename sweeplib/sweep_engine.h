// sweep_engine.h - the single tone and the three sweeps, written once for every front that sets
// tones: the window, the command-line tool, a remote-control server, the tests. The engine
// neither sets a tone nor keeps time: it says which tone comes next and what the two Current
// fields show for it; the caller sets that tone on the instrument and keeps its own clock.
//
// Three ways in:
// - FrequencySweep, AmplitudeSweep, FileSweep take the texts as the window holds them, at every
//   step, so that a field changed while a sweep runs counts from the next tick on. The
//   stepped sweeps keep their position in the Current texts, which they read back at each tick.
// - SweepSequence holds the texts and the Current texts itself: for a caller that only wants a
//   start, a tick and an end (the tool, a server, a test).
// - SteppedValues steps whole numbers that are not texts (a server's exact 10 Hz steps); a list of
//   such numbers steps its position with NextFileTick (sweep_step.h).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "sweep_list.h"
#include "sweep_step.h"

namespace sweeplib {

/// A tone as the program sets it: whole Hz, whole dBm.
struct Tone {
  std::int64_t hz;
  std::int32_t dbm;
  bool operator==(const Tone &) const = default;
};

/// The texts of the two Current fields: what the program shows of the tone it set last.
struct CurrentTexts {
  std::string frequency;  // MHz
  std::string amplitude;  // dBm
};

/// One step of a sweep. kSetNext and kWrapToStart (which the start also is): set `tone`; the
/// Current texts were changed to show it. kStop: the sweep is over; nothing is set, the Current
/// texts are left as they were and the instrument keeps the last tone.
struct SweepStep {
  SweepAction action;
  Tone tone;
};

/// The texts of a stepped sweep, as typed.
struct SteppedSweepTexts {
  std::string start;
  std::string stop;
  std::string step;
  std::string fixed;  // the level of a frequency sweep, the frequency of an amplitude sweep
  bool loop = false;
};

/// The tone of the texts `frequency` (MHz) and `amplitude` (dBm).
Tone ToneOf(std::string_view frequency, std::string_view amplitude);

/// The single tone of `frequency` MHz and `amplitude` dBm; the Current texts take both as typed.
Tone SingleTone(std::string_view frequency, std::string_view amplitude, CurrentTexts &current);

/// The frequency sweep: from start, `step` MHz at a time, while the result is not above stop;
/// beyond it the start again with loop, else the end. Its position is the whole Hz behind the
/// Current frequency text it wrote last (a "%2f" text need not read back to the Hz it was made
/// from); any other text there, one the user changed, is read as typed.
class FrequencySweep {
 public:
  /// The start tone: Current frequency := start, Current amplitude := the level text.
  SweepStep Start(const SteppedSweepTexts &texts, CurrentTexts &current);
  /// One tick from Current frequency. kSetNext: Current frequency := the next frequency as
  /// "%2f" MHz; kWrapToStart: as Start but Current amplitude left as it is; kStop. The level is
  /// read from `texts.fixed` at every tick.
  SweepStep Tick(const SteppedSweepTexts &texts, CurrentTexts &current);

 private:
  FrequencyPosition position_;
};

/// The amplitude sweep: whole dBm from start, `step` dB at a time, while the result is not above
/// stop; beyond it the start again with loop, else the end. Its position is Current amplitude.
class AmplitudeSweep {
 public:
  /// The start tone: Current amplitude := start, Current frequency := the frequency text.
  static SweepStep Start(const SteppedSweepTexts &texts, CurrentTexts &current);
  /// One tick from Current amplitude. kSetNext: Current amplitude := the next level as "%2d";
  /// kWrapToStart: Current amplitude := start; kStop. Current frequency is left as it is.
  static SweepStep Tick(const SteppedSweepTexts &texts, CurrentTexts &current);
};

/// The file sweep: the entries of a sweep list one per tick, from entry 0; after the last, entry
/// 0 again with loop, else the end. Its position is the index of the entry it set last, which
/// the caller keeps. The Current texts take an entry's texts as written in the file (its bytes).
class FileSweep {
 public:
  /// Entry 0 (position := 0); kStop, setting nothing, when the list is empty.
  static SweepStep Start(const SweepList &list, std::uint32_t &position, CurrentTexts &current);
  /// One tick from `position`: the next entry, entry 0 again with loop, or kStop. The position
  /// moves in every case (past the end it stays where the step took it; see NextFileTick).
  static SweepStep Tick(const SweepList &list, bool loop, std::uint32_t &position,
                        CurrentTexts &current);
};

/// A stepped sweep over whole numbers, for a caller that keeps numbers rather than texts (a
/// server's exact units): Start() gives start; each Tick() kSetNext with the next value while it
/// is not above stop, else kWrapToStart with start again (loop) or kStop with the last value.
template <std::signed_integral Int>
class SteppedValues {
 public:
  struct Step {
    SweepAction action;
    Int value;
  };

  SteppedValues(Int start, Int stop, Int step, bool loop)
      : start_(start), stop_(stop), step_(step), loop_(loop), value_(start) {}

  Int Start() {
    value_ = start_;
    return value_;
  }

  Step Tick() {
    const SteppedTick<Int> tick = NextSteppedTick(value_, step_, stop_, loop_);
    if (tick.action == SweepAction::kSetNext) value_ = tick.next;
    if (tick.action == SweepAction::kWrapToStart) value_ = start_;
    return {tick.action, value_};
  }

 private:
  Int start_;
  Int stop_;
  Int step_;
  bool loop_;
  Int value_;
};

/// A sweep's sequence of tones, which keeps no time (a paced front drives it from SweepClock,
/// sweep_clock.h): its texts fixed when it is made, its position and Current texts kept inside.
/// Start() gives the start tone; each Tick() the next tone, the start tone again (loop), or kStop,
/// after which the caller ends the sweep.
class SweepSequence {
 public:
  static SweepSequence Frequency(SteppedSweepTexts texts);
  static SweepSequence Amplitude(SteppedSweepTexts texts);
  /// Over `list`, which holds at least one entry.
  static SweepSequence File(SweepList list, bool loop);

  SweepStep Start();
  SweepStep Tick();
  /// What the Current fields would show now.
  const CurrentTexts &current() const { return current_; }

 private:
  struct FrequencyState {
    SteppedSweepTexts texts;
    FrequencySweep sweep;
  };
  struct AmplitudeState {
    SteppedSweepTexts texts;
  };
  struct FileState {
    SweepList list;
    bool loop;
    std::uint32_t position;
  };
  using Kind = std::variant<FrequencyState, AmplitudeState, FileState>;

  explicit SweepSequence(Kind kind) : kind_(std::move(kind)) {}

  Kind kind_;
  CurrentTexts current_;
};

}  // namespace sweeplib
