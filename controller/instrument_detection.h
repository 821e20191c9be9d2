// Telling whether an instrument is attached from the time the calibration read took: with one it
// paces 1024 commands at 5 ms or more each; without one every write fails at once. One that takes
// the first command but never answers it ends the read after that command's pause.
#pragma once

#include <chrono>
#include <cstdint>

#include "pause.h"

namespace quorvel {

/** Shortest calibration read, in milliseconds, that shows an instrument answered. */
inline constexpr uint32_t kInstrumentAnswerMs = 100;

/** Shortest calibration read, in milliseconds, in which an instrument took a command: the library
 *  pauses after every write that succeeds, and a failed write returns at once. */
inline constexpr uint32_t kCommandTakenMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(varnel::kPauseAfterWrite).count();

/** What the time of the calibration read says about the instrument. */
enum class Detection {
  kAnswered,           // the read took as long as only an answering instrument makes it
  kCalibrationUnread,  // an instrument took the read's commands, but the read ended early
  kAbsent,             // no command was taken
};

/** The tick counter moved from `t0` to `t1` during the read; the difference is taken modulo 2^32,
 *  so a counter that wrapped in between still counts. */
constexpr Detection DetectionOf(uint32_t t0, uint32_t t1) {
  const auto elapsed = static_cast<uint32_t>(t1 - t0);
  if (elapsed >= kInstrumentAnswerMs) return Detection::kAnswered;
  if (elapsed >= kCommandTakenMs) return Detection::kCalibrationUnread;
  return Detection::kAbsent;
}

}  // namespace quorvel
