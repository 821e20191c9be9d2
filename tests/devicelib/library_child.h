// library_child.h - runs code against a freshly loaded libvarnel.so in a child process. The
// library reads its environment and binds its driver once, when it is loaded, so every case
// needs a process of its own.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "varnel.h"

/// The six exports of the loaded library.
struct VarnelExports {
  decltype(&VARNEL_Initialize) initialize;
  decltype(&VARNEL_ReadCalData) readCalData;
  decltype(&VARNEL_Close) close;
  decltype(&VARNEL_SetFrequency) setFrequency;
  decltype(&VARNEL_SetAttenuator) setAttenuator;
  decltype(&VARNEL_SetFreqAmplitude) setFreqAmplitude;
};

struct ChildOutcome {
  int exitCode;             // the body's result; 10 when the library could not be loaded
  std::string errorOutput;  // all the child wrote to stderr
};

using Environment = std::vector<std::pair<std::string, std::string>>;

/// Sets `environment` in a child process and returns what `body` returns there (its exit code);
/// for programs with the library linked in, whose link is made at its first call. `meanwhile`
/// runs here while the child runs, before its output is read: what the test does beside the
/// child belongs there, not in a thread of its own. A thread that runs at the fork may hold a
/// lock of the sanitizer's allocator (starting up, it allocates), which the child then inherits
/// locked: its first allocation of that size waits forever.
ChildOutcome RunInChild(const Environment &environment, const std::function<int()> &body,
                        const std::function<void()> &meanwhile = {});

/// Sets `environment` in a child, loads libvarnel.so there (the built one, or as `library` names
/// it, relative to `folder` when that is not empty and the child's working folder) and returns
/// what `body` returns.
ChildOutcome RunWithLibrary(const Environment &environment,
                            const std::function<int(const VarnelExports &)> &body,
                            const std::string &library = VARNEL_LIBRARY_PATH,
                            const std::string &folder = "");
