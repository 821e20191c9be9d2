// libFuzzer flags a harness needs on every run, however it is started (scripts/fuzz, the tests,
// by hand). Called from LLVMFuzzerInitialize, which runs before libFuzzer reads its flags.
#pragma once

#include <initializer_list>
#include <vector>

/// Puts `flags` right after the program's name, so that a flag given on the command line, which
/// comes later and is read later, still overrides them. The strings must outlive the run.
inline void AddDefaultFlags(int *argc, char ***argv, std::initializer_list<const char *> flags) {
  static std::vector<char *> arguments;
  arguments.assign(*argv, *argv + 1);
  for (const char *flag : flags) arguments.push_back(const_cast<char *>(flag));
  arguments.insert(arguments.end(), *argv + 1, *argv + *argc);
  *argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  *argv = arguments.data();
}
