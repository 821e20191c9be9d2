// point_sweep.h - a sweep whose points are computed one at a time from their place, so that a
// sweep of millions of 10 Hz steps holds no table, and runs either way: up from its first point,
// or down from its last.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "exact_sequence.h"

namespace varnel::serve {

class PointSweep : public sweeplib::ExactSequence {
 public:
  using PointTone = std::function<sweeplib::ExactTone(std::int64_t index)>;

  /// `points` (at least one) made by `toneAt` from index 0 to points - 1; `down` runs them from
  /// the last; `loop` starts over after the end instead of ending.
  PointSweep(std::int64_t points, PointTone toneAt, bool down, bool loop);

  sweeplib::ExactTone Start() override;
  std::optional<sweeplib::ExactTone> Tick() override;

 private:
  sweeplib::ExactTone ToneHere() const;

  std::int64_t points_;
  PointTone toneAt_;
  bool down_;
  bool loop_;
  std::int64_t position_ = 0;  // counted in the order the sweep runs
};

}  // namespace varnel::serve
