// Loads the built libvarnel.so itself, in a child process each time, because the library binds
// its driver once, when it is loaded.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "varnel.h"

namespace {

struct ChildOutcome {
  int exitCode;
  std::string errorOutput;
};

/// Runs `body` in a child with VARNEL_D2XX set to `driver`; its result becomes the exit code.
ChildOutcome RunInChild(const char* driver, const std::function<int()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    return {-1, "pipe failed"};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    setenv("VARNEL_D2XX", driver, 1);
    _exit(body());
  }
  close(pipeEnds[1]);
  std::string output;
  char chunk[256];
  for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<std::size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

/// The six exports of a freshly loaded libvarnel.so.
struct Exports {
  decltype(&VARNEL_Initialize) initialize;
  decltype(&VARNEL_ReadCalData) readCalData;
  decltype(&VARNEL_Close) close;
  decltype(&VARNEL_SetFrequency) setFrequency;
  decltype(&VARNEL_SetAttenuator) setAttenuator;
  decltype(&VARNEL_SetFreqAmplitude) setFreqAmplitude;
};

bool LoadExports(Exports& exports) {
  void* library = dlopen(VARNEL_LIBRARY_PATH, RTLD_NOW);
  if (library == nullptr) {
    return false;
  }
  auto bind = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
    return slot != nullptr;
  };
  return bind(exports.initialize, "VARNEL_Initialize") &&
         bind(exports.readCalData, "VARNEL_ReadCalData") && bind(exports.close, "VARNEL_Close") &&
         bind(exports.setFrequency, "VARNEL_SetFrequency") &&
         bind(exports.setAttenuator, "VARNEL_SetAttenuator") &&
         bind(exports.setFreqAmplitude, "VARNEL_SetFreqAmplitude");
}

TEST(SharedLibrary, MissingDriverGivesOneLineAndBehavesAsWithNoDevice) {
  const char* missing = "/nonexistent/libvarnel_driver.so";
  const ChildOutcome outcome = RunInChild(missing, [] {
    Exports varnel{};
    if (!LoadExports(varnel)) return 10;
    if (varnel.initialize() != 0) return 11;
    if (varnel.initialize() != 1) return 12;
    varnel.readCalData();
    if (varnel.setFreqAmplitude(1e9f, -10.0f) != 0) return 13;
    if (varnel.setFrequency(1e9f) != 0 || varnel.setAttenuator(3.0f) != 0) return 14;
    varnel.close();
    varnel.close();
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << "10: not loaded, 11-12: open results, 13-14: set results";
  EXPECT_EQ(std::count(outcome.errorOutput.begin(), outcome.errorOutput.end(), '\n'), 1)
      << outcome.errorOutput;
  EXPECT_NE(outcome.errorOutput.find(missing), std::string::npos) << outcome.errorOutput;
}

}  // namespace
