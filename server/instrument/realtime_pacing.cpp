/*
 * Asks the kernel to run the worker under SCHED_FIFO and turns a refusal into one log line.
 */
#include "realtime_pacing.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

namespace varnel::serve {

std::string PaceInRealtime(pthread_t thread) {
  const sched_param priority{.sched_priority = kWorkerRealtimePriority};
  // pthread_setschedparam returns its error number rather than setting errno, so that number goes
  // straight to strerror.
  const int error = pthread_setschedparam(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority);
  // An empty string tells the caller the priority was granted.
  if (error == 0) return {};
  const std::string asked =
      "real-time scheduling (SCHED_FIFO " + std::to_string(kWorkerRealtimePriority) + ")";
  if (error == EPERM) {
    // Without CAP_SYS_NICE, RLIMIT_RTPRIO is what lets a process take a real-time priority.
    return "sweep ticks run at normal priority: " + asked +
           " is not allowed to this process; allow it with LimitRTPRIO=" +
           std::to_string(kWorkerRealtimePriority) + " in its systemd unit, 'ulimit -r " +
           std::to_string(kWorkerRealtimePriority) +
           "' or an rtprio line in /etc/security/limits.conf (--no-realtime: do not ask)";
  }
  // Any refusal other than a lack of permission is logged with the system's own text for its
  // error.
  return "sweep ticks run at normal priority: " + asked + " failed (" + std::strerror(error) + ")";
}

}  // namespace varnel::serve
