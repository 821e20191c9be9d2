// What a harness does when a property it checks fails: it names the property and stops the
// process, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>

#define FUZZ_CHECK(property)                                                               \
  do {                                                                                     \
    if (!(property)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #property); \
      __builtin_trap();                                                                    \
    }                                                                                      \
  } while (0)
