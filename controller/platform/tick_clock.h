// The millisecond tick counter.
#pragma once

#include <cstdint>

namespace platform {

class TickClock {
 public:
  virtual ~TickClock() = default;
  /** Milliseconds of a monotonic clock as an unsigned 32-bit count that wraps around to 0. */
  virtual uint32_t GetTickCount() = 0;
};

class SteadyTickClock final : public TickClock {
 public:
  uint32_t GetTickCount() override;
};

}  // namespace platform
