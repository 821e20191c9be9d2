// scoped_env.h - an environment variable set for the length of one test.
#pragma once

#include <optional>
#include <string>

/// Sets (or with nullptr removes) an environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};
