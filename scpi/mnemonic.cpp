/*
 * Matches typed mnemonics against command patterns without regard to case, the leading capitals of
 * a pattern being its short form and the whole pattern its long form, and splits a numeric suffix
 * off a node.
 */
#include "scpi/mnemonic.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace scpi {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::size_t ShortFormLength(std::string_view pattern) {
  const auto lower = std::ranges::find_if(
      pattern, [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; });
  return static_cast<std::size_t>(lower - pattern.begin());
}

// The short form is the capitals before the first lowercase letter, so "MIN" and "minimum" match
// "MINimum" while "MINI" does not.
bool MatchesKeyword(std::string_view typed, std::string_view pattern) {
  const std::string upper = Upper(typed);
  const std::string longForm = Upper(pattern);
  return upper == longForm ||
         upper == std::string_view(longForm).substr(0, ShortFormLength(pattern));
}

// Trailing digits become the suffix: "SOUR2" gives "SOUR" and 2; no digits, or only digits, give
// the text whole and 1; digits too many for the type give 0.
SuffixedNode SplitSuffix(std::string_view typed) {
  const std::size_t digitsAt = typed.find_last_not_of("0123456789") + 1;
  if (digitsAt == 0 || digitsAt == typed.size()) return {typed, 1};
  unsigned long long suffix = 0;
  const auto [end, status] =
      std::from_chars(typed.data() + digitsAt, typed.data() + typed.size(), suffix);
  if (status != std::errc()) suffix = 0;
  return {typed.substr(0, digitsAt), suffix};
}

}  // namespace scpi
