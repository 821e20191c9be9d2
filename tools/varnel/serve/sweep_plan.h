// sweep_plan.h - the tones of a sweep or list as the server runs them. The stepping rules (the
// next value while it is not beyond stop, then the start again or the end; a list entry after
// entry) are the program's own, from its Qt-free core, so that the server steps exactly as the
// window and the tool do; this file only carries the server's exact units through them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace varnel::serve {

struct PlannedTone {
  std::uint32_t tenHzSteps;
  double dbm;
  std::chrono::nanoseconds dwell;  // how long it holds, from its first frame to the next tone's
};

class SweepPlan {
 public:
  virtual ~SweepPlan() = default;
  /// The first tone (also the tone a loop starts over with).
  virtual PlannedTone Start() = 0;
  /// The next tone, the first again when the sweep loops, or nothing at the end.
  virtual std::optional<PlannedTone> Tick() = 0;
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

std::unique_ptr<SweepPlan> MakeFrequencySweep(const FrequencySweepSettings &settings);
std::unique_ptr<SweepPlan> MakeLevelSweep(const LevelSweepSettings &settings);
/// `settings` must hold at least one point, and its levels and dwells one or as many as points.
std::unique_ptr<SweepPlan> MakeListSweep(ListSettings settings);

}  // namespace varnel::serve
