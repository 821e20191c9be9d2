// ended_process.h - the id of a process that has ended, for tests of what is kept by process id.
#pragma once

#include <sys/types.h>

/// Forks a child that ends at once and reaps it. \returns its id, which no process has now
/// (until the system gives it out again).
pid_t EndedProcessId();
