// What one tick of a sweep does. A stepped sweep adds its step to the current value and sets the
// result while it does not exceed the stop value; beyond it the sweep starts over (Loop) or ends.
// The file sweep moves to the next entry of the sweep list the same way.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvel {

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
 *  for the amplitude sweep. \returns kSetNext while current + step is not above stop, otherwise
 *  kWrapToStart with loop and kStop without. */
template <std::signed_integral Int>
constexpr SteppedTick<Int> NextSteppedTick(Int current, Int step, Int stop, bool loop) {
  const Int next = SaturatingAdd(current, step);
  if (next <= stop) return {SweepAction::kSetNext, next};
  return {loop ? SweepAction::kWrapToStart : SweepAction::kStop, next};
}

struct FileTick {
  SweepAction action;
  uint32_t position;  // the new sweep list position, kept by the window in every case
};

/** The tick of the file sweep at `position` in a list of `entryCount` entries.
 *  \returns kSetNext with position + 1 while that is an entry; past the last entry kWrapToStart
 *  with position 0 when loop is set and the list is not empty, otherwise kStop. */
FileTick NextFileTick(uint32_t position, size_t entryCount, bool loop);

}  // namespace quorvel
