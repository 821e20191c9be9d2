// pause.h - the pauses that pace the link.
#pragma once

#include <chrono>

namespace varnel {

/// The link's pace: a pause after every successful write, and one between a tone's frequency and
/// attenuator commands (made whether or not the frequency write succeeded).
inline constexpr std::chrono::milliseconds kPauseAfterWrite{5};
inline constexpr std::chrono::milliseconds kPauseBeforeAttenuator{25};
/// The least time a tone whose two writes succeed takes once its frequency frame is written.
inline constexpr std::chrono::milliseconds kLeastToneTime =
    kPauseAfterWrite + kPauseBeforeAttenuator + kPauseAfterWrite;
/// The least time a level step takes at an unchanged frequency (its attenuator frame alone).
inline constexpr std::chrono::milliseconds kLeastLevelStepTime = kPauseAfterWrite;

/// Blocks the calling thread for at least `duration`, and overshoots by a few microseconds at most
/// (unless the system does not schedule the thread in time).
void Pause(std::chrono::nanoseconds duration);

}  // namespace varnel
