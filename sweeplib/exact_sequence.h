// exact_sequence.h - the engine's sequence of a sweep or list for a front that keeps exact numbers
// rather than the window's texts (a server: 10 Hz steps, fractions of a dBm, a dwell per point).
// The stepping rules are the engine's own (SteppedValues, NextFileTick), so that such a front
// steps exactly as the window and the tool do; this file only carries its units through them.
// Like SweepSequence it keeps no time: the dwell is what the paced front waits for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sweeplib {

/// A tone in exact units, and how long it holds, from its first frame to the next tone's.
struct ExactTone {
  std::uint32_t tenHzSteps;
  double dbm;
  std::chrono::nanoseconds dwell;
};

class ExactSequence {
 public:
  virtual ~ExactSequence() = default;
  /// The first tone (also the tone a loop starts over with).
  virtual ExactTone Start() = 0;
  /// The next tone, the first again when the sweep loops, or nothing at the end.
  virtual std::optional<ExactTone> Tick() = 0;
};

/// A frequency sweep in whole 10 Hz steps at one level.
struct FrequencySweepSettings {
  std::int64_t startHz;
  std::int64_t stopHz;
  std::int64_t stepHz;
  double dbm;
  std::chrono::nanoseconds dwell;
  bool loop;
};

/// A level sweep in whole dBm at one frequency.
struct LevelSweepSettings {
  std::int32_t startDbm;
  std::int32_t stopDbm;
  std::int32_t stepDbm;
  std::uint32_t tenHzSteps;
  std::chrono::nanoseconds dwell;
  bool loop;
};

/// A list: one frequency per point; one level and one dwell for every point, or one per point.
struct ListSettings {
  std::vector<std::uint32_t> tenHzSteps;
  std::vector<double> dbm;
  std::vector<std::chrono::nanoseconds> dwell;
  bool loop;
};

std::unique_ptr<ExactSequence> FrequencySequence(const FrequencySweepSettings &settings);
std::unique_ptr<ExactSequence> LevelSequence(const LevelSweepSettings &settings);
/// `settings` must hold at least one point, and its levels and dwells one or as many as points.
std::unique_ptr<ExactSequence> ListSequence(ListSettings settings);

}  // namespace sweeplib
