// What one tick of a sweep does. A stepped sweep adds its step to the current value and sets the
// result while it does not exceed the stop value; beyond it the sweep starts over (Loop) or ends.
// The file sweep moves to the next entry of the sweep list the same way.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "text_conversion.h"

namespace sweeplib {

enum class SweepAction {
  kSetNext,      // set the tone of `next` (or of the entry at `position`)
  kWrapToStart,  // set the sweep's start tone (the file sweep: the entry at position 0)
  kStop,         // end the sweep; the instrument keeps the last tone
};

/** a + b, held at the type's limits instead of overflowing. */
template <std::signed_integral Int>
constexpr Int SaturatingAdd(Int a, Int b) {
  Int sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
}

template <std::signed_integral Int>
struct SteppedTick {
  SweepAction action;
  Int next;  // current + step, saturated
};

/** The tick of a stepped sweep: whole Hz (int64_t) for the frequency sweep, whole dBm (int32_t)
 *  for the amplitude sweep. \returns kSetNext while current + step fits its type and is not above
 *  stop, otherwise kWrapToStart with loop and kStop without. A sum beyond the type counts as
 *  beyond stop: held at the limit it would never exceed a stop typed at that limit, and the sweep
 *  would repeat its last tone for ever. */
template <std::signed_integral Int>
constexpr SteppedTick<Int> NextSteppedTick(Int current, Int step, Int stop, bool loop) {
  Int sum;
  const bool fits = !__builtin_add_overflow(current, step, &sum);
  const Int next = SaturatingAdd(current, step);
  if (fits && next <= stop) return {SweepAction::kSetNext, next};
  return {loop ? SweepAction::kWrapToStart : SweepAction::kStop, next};
}

/** Where a frequency sweep stands. The position lives in the "%2f" MHz text of the Current field,
 *  but that text does not always read back to the whole Hz it was made from: "0.000249" is
 *  248.99999... Hz after the double product and truncates to 248, which would hold a 1 Hz sweep at
 *  249 Hz for ever. So the text a tick wrote reads as the value it was written from; any other
 *  text (the start text, or one the user changed) is converted as usual. */
class FrequencyPosition {
 public:
  /** The whole Hz that the Current text `shown` stands for. */
  int64_t Hz(std::string_view shown) const {
    return shown == text_ ? hz_ : FrequencyTextToHz(shown);
  }

  /** Moves to `hz`. \returns the text to show for it. */
  std::string MoveTo(int64_t hz) {
    text_ = FormatFrequencyMhz(hz);
    hz_ = hz;
    return text_;
  }

  /** Back to plain conversion, as at a sweep's start or wrap. */
  void Reset() { *this = {}; }

 private:
  std::string text_;  // empty until a tick writes; an empty text converts to 0, as hz_ holds then
  int64_t hz_ = 0;
};

struct FileTick {
  SweepAction action;
  uint32_t position;  // the new sweep list position, kept by the window in every case
};

/** The tick of the file sweep at `position` in a list of `entryCount` entries.
 *  \returns kSetNext with position + 1 while that is an entry; past the last entry kWrapToStart
 *  with position 0 when loop is set and the list is not empty, otherwise kStop. */
FileTick NextFileTick(uint32_t position, size_t entryCount, bool loop);

}  // namespace sweeplib
