// arguments.h - the words after a command's name: positional arguments and --options.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

/// An option a command accepts, named without its leading "--".
struct OptionSpec {
  std::string_view name;
  bool takesValue;
  bool repeats = false;  // may be given more than once (Values gives them all)
};

/// Takes "--name VALUE" or "--name=VALUE" out of `words` (before a "--"), for an option that
/// every command accepts. \returns its value, if given; throws UsageError when its value is
/// missing or it is given twice.
std::optional<std::string> TakeOption(std::vector<std::string_view> &words, std::string_view name);

/// A command's words, split into positional arguments and options.
class Arguments {
 public:
  /// Splits `words`: "--name value" or "--name=value" for options with a value, "--name" for
  /// the others, "--help" or "-h" anywhere, "--" before positional arguments only. A word that
  /// starts with '-' followed by a digit, '.' or ',' is a (negative) number, not an option.
  /// Throws UsageError for an unknown option, a missing value or an option given twice.
  static Arguments Parse(std::span<const std::string_view> words,
                         std::span<const OptionSpec> options);

  const std::vector<std::string> &positionals() const { return positionals_; }
  bool helpRequested() const { return helpRequested_; }
  /// True when the option was given (with or without a value).
  bool Has(std::string_view option) const;
  /// The option's value, if it was given (the first, for an option that repeats).
  std::optional<std::string> Value(std::string_view option) const;
  /// Every value given for the option, in order.
  std::vector<std::string> Values(std::string_view option) const;
  /// The option's value; throws UsageError naming `placeholder` when it was not given.
  std::string Required(std::string_view option, std::string_view placeholder) const;

 private:
  std::vector<std::string> positionals_;
  std::multimap<std::string, std::string, std::less<>> options_;
  bool helpRequested_ = false;
};

}  // namespace varnel::cli
