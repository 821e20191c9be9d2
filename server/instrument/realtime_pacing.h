// realtime_pacing.h - the instrument worker under real-time scheduling, so that its sweep ticks
// keep their time while clients load the CPU: a thread of normal priority shares the CPU with
// every connection and waits its turn behind them when it wakes for a tick.
#pragma once

#include <pthread.h>

#include <string>

namespace varnel::serve {

/** The worker's SCHED_FIFO priority. The worker sleeps but for the instants it sets a tone, so a
 *  modest priority is enough to wake ahead of every normal thread; it stays below the kernel's
 *  interrupt threads (50), which carry the USB transfers the worker waits for, and leaves room
 *  above it for audio and control tasks that a lab PC may run. The systemd units grant this
 *  priority (LimitRTPRIO) and no more. */
inline constexpr int kWorkerRealtimePriority = 10;

/** Puts `thread` under SCHED_FIFO at kWorkerRealtimePriority, with SCHED_RESET_ON_FORK: the
 *  threads it starts later (a USB library's own, after a reopen) begin at normal priority.
 *  \returns an empty string when it did; else the one line to log, naming why the system refused
 *  and how to allow it. A thread that was refused keeps its normal priority. */
std::string PaceInRealtime(pthread_t thread);

}  // namespace varnel::serve
