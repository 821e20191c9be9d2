/*
 * Splits a command's words into positional arguments, --options and a help request, checking each
 * option against the command's list of OptionSpec entries. Parse walks the words once and stores
 * every option in a multimap keyed by name, so an option that repeats keeps its values in the
 * order given; Has, Value, Values and Required only read that map. TakeOption works on a mutable
 * word list before Parse runs, removing one option and its value so that Parse never sees it.
 * Every rejection is a UsageError.
 */
#include "arguments.h"

#include <algorithm>
#include <cctype>

#include "errors.h"

namespace varnel::cli {
namespace {

// "-5", "-.5" and "-,5" count as numbers. The size check keeps a lone "-" out, and "-x" is not a
// number.
bool LooksLikeNumber(std::string_view word) {
  return word.size() > 1 && word[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.' || word[1] == ',');
}

// Matches the exact name through a projection onto OptionSpec::name; if two specs share a name,
// the first one is used.
const OptionSpec &FindOption(std::span<const OptionSpec> options, std::string_view name) {
  const auto found = std::ranges::find(options, name, &OptionSpec::name);
  if (found == options.end()) throw UsageError("unknown option --" + std::string(name) + ".");
  return *found;
}

}  // namespace

Arguments Arguments::Parse(std::span<const std::string_view> words,
                           std::span<const OptionSpec> options) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // This test runs before the "--" and help checks, so once "--" has been seen, even "--help"
    // and "--" are kept as positionals.
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-" || LooksLikeNumber(word)) {
      parsed.positionals_.emplace_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      parsed.helpRequested_ = true;
    } else if (!word.starts_with("--")) {
      throw UsageError("unknown option " + std::string(word) + ".");
    } else {
      const std::string_view body = word.substr(2);
      const std::size_t equals = body.find('=');
      // When there is no '=', substr(0, npos) is the whole body. For "--image=cal.bin" the body is
      // "image=cal.bin", equals is 5, the name is "image" and the value is "cal.bin".
      const OptionSpec &option = FindOption(options, body.substr(0, equals));
      const std::string name(option.name);
      if (!option.repeats && parsed.options_.contains(name)) {
        throw UsageError("--" + name + " is given twice.");
      }
      std::string value;
      if (!option.takesValue && equals != std::string_view::npos) {
        throw UsageError("--" + name + " takes no value.");
      }
      if (option.takesValue && equals != std::string_view::npos) {
        value = body.substr(equals + 1);
      } else if (option.takesValue) {
        if (i + 1 == words.size()) throw UsageError("--" + name + " needs a value.");
        value = words[++i];
      }
      // An option without a value is stored with an empty string, so Has still sees it.
      parsed.options_.emplace(name, std::move(value));
    }
  }
  return parsed;
}

bool Arguments::Has(std::string_view option) const { return options_.contains(option); }

std::optional<std::string> Arguments::Value(std::string_view option) const {
  // With the transparent comparator this looks up a string_view without building a string. Equal
  // keys keep their insertion order, so lower_bound lands on the first value given.
  const auto found = options_.lower_bound(option);
  if (found == options_.end() || found->first != option) return std::nullopt;
  return found->second;
}

std::vector<std::string> Arguments::Values(std::string_view option) const {
  std::vector<std::string> values;
  const auto [first, last] = options_.equal_range(option);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

std::optional<std::string> TakeOption(std::vector<std::string_view> &words, std::string_view name) {
  const std::string flag = "--" + std::string(name);
  std::optional<std::string> value;
  // The scan stops at the first "--", so words after it are left untouched. i advances only on a
  // non-match, because erase moves the following word into slot i.
  for (std::size_t i = 0; i < words.size() && words[i] != "--";) {
    const std::string_view word = words[i];
    std::size_t used = 0;
    if (word == flag) {
      if (i + 1 == words.size()) throw UsageError(flag + " needs a value.");
      used = 2;
    } else if (word.starts_with(flag + "=")) {
      // "--name=" with nothing after it yields an empty value, not an error.
      used = 1;
    }
    if (used == 0) {
      ++i;
      continue;
    }
    // The scan continues after a match, so a second occurrence anywhere before "--" is caught.
    if (value) throw UsageError(flag + " is given twice.");
    value = used == 2 ? std::string(words[i + 1]) : std::string(word.substr(flag.size() + 1));
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                words.begin() + static_cast<std::ptrdiff_t>(i + used));
  }
  return value;
}

std::string Arguments::Required(std::string_view option, std::string_view placeholder) const {
  std::optional<std::string> value = Value(option);
  if (!value) {
    throw UsageError("missing --" + std::string(option) + " " + std::string(placeholder) + ".");
  }
  return *value;
}

}  // namespace varnel::cli
