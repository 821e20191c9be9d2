/*
 * Returns the id of a child that exited and was reaped.
 */
#include "ended_process.h"

#include <sys/wait.h>
#include <unistd.h>

pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}
