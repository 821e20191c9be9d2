// Telling whether an instrument is attached from the time the calibration read took: with one it
// paces 1024 commands at 5 ms or more each; without one every write fails at once.
#pragma once

#include <cstdint>

namespace quorvel {

/** Shortest calibration read, in milliseconds, that shows an instrument answered. */
inline constexpr uint32_t kInstrumentAnswerMs = 100;

/** True when the millisecond tick counter moved by kInstrumentAnswerMs or more from `t0` to `t1`;
 *  the difference is taken modulo 2^32, so a counter that wrapped in between still counts. */
constexpr bool InstrumentAnswered(uint32_t t0, uint32_t t1) {
  return static_cast<uint32_t>(t1 - t0) >= kInstrumentAnswerMs;
}

}  // namespace quorvel
