// number_text.h - the strict forms of the numbers the tool reads, from its command line and its
// list files. Each is checked by a single pass over the text (no regular expression, whose
// matcher recurses once per character and so overflows the stack on a long argument); the value is
// then converted by the window's own functions, so that a text reads here as it does there.
#pragma once

#include <optional>
#include <string_view>

namespace varnel::cli {

/// A frequency in MHz: an optional sign, digits with at most one '.' or ',' (at least one digit),
/// and an optional exponent of 'e' or 'E', an optional sign and digits ("250,5", "2.45e3").
bool IsFrequencyText(std::string_view text);

/// A level in dBm: an optional sign, digits with at most one '.' (at least one digit).
bool IsLevelText(std::string_view text);

/// The value of a text of IsLevelText's form ("-12.5", "+3"), read whatever the C locale; none
/// when it lies beyond what a double holds (hundreds of digits) and so cannot be taken as given.
std::optional<double> LevelTextValue(std::string_view text);

/// Decimal digits only, at least one.
bool IsWholeNumberText(std::string_view text);

}  // namespace varnel::cli
