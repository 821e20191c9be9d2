/*
 * Makes each tone from its index as it is reached. Position counts in run order, and looping
 * starts over at position 0.
 */
#include "point_sweep.h"

#include <utility>

namespace varnel::serve {

PointSweep::PointSweep(std::int64_t points, PointTone toneAt, bool down, bool loop)
    : points_(points), toneAt_(std::move(toneAt)), down_(down), loop_(loop) {}

sweeplib::ExactTone PointSweep::Start() {
  position_ = 0;
  return ToneHere();
}

std::optional<sweeplib::ExactTone> PointSweep::Tick() {
  if (position_ + 1 < points_) {
    ++position_;
    return ToneHere();
  }
  if (!loop_) return std::nullopt;
  return Start();
}

sweeplib::ExactTone PointSweep::ToneHere() const {
  // With 5 points running down, position 0 asks for index 4 and position 4 for index 0.
  return toneAt_(down_ ? points_ - 1 - position_ : position_);
}

}  // namespace varnel::serve
