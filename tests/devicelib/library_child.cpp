/*
 * Runs a test body in a forked child and returns its exit code together with everything it wrote
 * to stderr. The child points stderr at a pipe, sets the environment, runs the body and leaves
 * with _exit. The parent closes its write end, runs meanwhile, reads the pipe to its end and then
 * waits. RunWithLibrary's body first changes folder and loads the library with all six exports
 * bound, giving 10 when any step fails.
 */
#include "library_child.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>

namespace {

constexpr int kNotLoaded = 10;

bool LoadExports(const std::string &path, VarnelExports &exports) {
  // RTLD_NOW resolves every symbol at load time, so an unresolved one makes dlopen fail.
  void *library = dlopen(path.c_str(), RTLD_NOW);
  if (library == nullptr) {
    return false;
  }
  auto bind = [&](auto &slot, const char *name) {
    // Casts dlsym's result to the slot's own function pointer type.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
    return slot != nullptr;
  };
  // && stops at the first missing export, leaving the later slots null.
  return bind(exports.initialize, "VARNEL_Initialize") &&
         bind(exports.readCalData, "VARNEL_ReadCalData") && bind(exports.close, "VARNEL_Close") &&
         bind(exports.setFrequency, "VARNEL_SetFrequency") &&
         bind(exports.setAttenuator, "VARNEL_SetAttenuator") &&
         bind(exports.setFreqAmplitude, "VARNEL_SetFreqAmplitude");
}

[[noreturn]] void RunChild(int errorPipe, const Environment &environment,
                           const std::function<int()> &body) {
  dup2(errorPipe, STDERR_FILENO);
  close(errorPipe);
  for (const auto &[name, value] : environment) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  // _exit runs no atexit handlers or static destructors copied from the parent.
  _exit(body());
}

std::string ReadAll(int fd) {
  std::string text;
  char chunk[512];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

ChildOutcome RunWithLibrary(const Environment &environment,
                            const std::function<int(const VarnelExports &)> &body,
                            const std::string &library, const std::string &folder) {
  return RunInChild(environment, [&] {
    if (!folder.empty() && chdir(folder.c_str()) != 0) return kNotLoaded;
    VarnelExports exports{};
    return LoadExports(library, exports) ? body(exports) : kNotLoaded;
  });
}

ChildOutcome RunInChild(const Environment &environment, const std::function<int()> &body,
                        const std::function<void()> &meanwhile) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    return {-1, "pipe failed"};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    RunChild(pipeEnds[1], environment, body);
  }
  // Until the parent's own write end is closed, the read below would never see end of file.
  close(pipeEnds[1]);
  if (meanwhile) meanwhile();
  const std::string errorOutput = ReadAll(pipeEnds[0]);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives 128 plus the signal number.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), errorOutput};
}
