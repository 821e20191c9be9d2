// pause.h - the pauses that pace the link.
#pragma once

#include <chrono>

namespace varnel {

/// Blocks the calling thread for at least `duration`, and overshoots by a few microseconds at most
/// (unless the system does not schedule the thread in time).
void Pause(std::chrono::nanoseconds duration);

}  // namespace varnel
