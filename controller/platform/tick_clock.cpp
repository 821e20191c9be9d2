/*
 * Steady-clock milliseconds cut to their low 32 bits, so the count wraps to 0 about every 49.7
 * days.
 */
#include "tick_clock.h"

#include <chrono>

namespace platform {

uint32_t SteadyTickClock::GetTickCount() {
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<milliseconds>(now).count());
}

}  // namespace platform
