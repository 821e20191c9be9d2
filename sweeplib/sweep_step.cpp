#include "sweep_step.h"

#include <algorithm>

namespace sweeplib {

FileTick NextFileTick(uint32_t position, size_t entryCount, bool loop) {
  const uint64_t next = uint64_t{position} + 1;
  if (next < entryCount) return {SweepAction::kSetNext, static_cast<uint32_t>(next)};
  if (loop && entryCount > 0) return {SweepAction::kWrapToStart, 0};
  // Past the end the position stays where the increment took it (held at the type's limit).
  const uint64_t kept = loop ? 0 : std::min<uint64_t>(next, UINT32_MAX);
  return {SweepAction::kStop, static_cast<uint32_t>(kept)};
}

}  // namespace sweeplib
