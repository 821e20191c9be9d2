// mnemonic.h - the one rule for a keyword in its documented form ("FREQuency"): typed in any
// case, it is either the short form (the capitals, "FREQ") or the long form, nothing between.
// A header node may carry a numeric suffix after it ("SOURce1"), which generic drivers send.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scpi {

/// `text` in upper case (ASCII).
std::string Upper(std::string_view text);

/// The length of the short form of `pattern`: its leading characters that are not lower case.
std::size_t ShortFormLength(std::string_view pattern);

/// Whether `typed` is the short or long form of `pattern`, in any case.
bool MatchesKeyword(std::string_view typed, std::string_view pattern);

/// A header node as typed, its trailing digits apart: "SOUR2" is "SOUR" with suffix 2. A node
/// without digits has suffix 1, as the standard reads it; a number too large to hold is 0.
struct SuffixedNode {
  std::string_view keyword;
  unsigned long long suffix;
};
SuffixedNode SplitSuffix(std::string_view typed);

}  // namespace scpi
