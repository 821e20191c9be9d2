// setting.h - what a command's parameters are, and their reading from that description in one
// place: none, a number in a unit within a range (MIN, MAX and DEF among them), a list of such
// numbers, ON|OFF, or a keyword among choices; and the MIN, MAX or DEF a query may ask for.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scpi/parameters.h"
#include "scpi/program_message.h"

namespace scpi {

/// What a command takes: its parameter kind, the units and choices that kind reads.
struct ParameterSpec {
  enum class Kind { kNone, kNumber, kNumbers, kBoolean, kChoice };
  Kind kind = Kind::kNone;
  std::span<const Unit> units = {};                // kNumber, kNumbers (none: no suffix)
  std::span<const std::string_view> choices = {};  // kChoice: patterns as in the command table
  std::size_t mostValues = 1;                      // kNumbers: the most a list takes
  bool queryTakesLimits = false;  // its query may name MIN, MAX or DEF to learn that value
  bool takesInfinity = false;     // kNumber: INFinity stands for +infinity (a count without end)
};

/// The parameters as ReadSetting gives them, by kind: nothing, the number, the numbers (in the
/// order given), ON as true, the index of the choice.
using SettingValue = std::variant<std::monostate, double, std::vector<double>, bool, std::size_t>;

/// The unit's parameters read as `spec` says, every number within `range`.
/// \returns the value; or the failure: -109 or -108 for a count the kind does not take (none;
/// one; 1 to mostValues), else the first that ToNumber, ToBoolean or ToChoice gives. INFinity is
/// +infinity where `spec` takes it, beyond `range`.
Converted<SettingValue> ReadSetting(const MessageUnit &unit, const ParameterSpec &spec,
                                    const Range &range);

/// A query's parameters: none, or where `spec` allows it one of MIN, MAX or DEF.
/// \returns nothing for a query that names none (its present value is wanted); for one that
/// does, that value of `range` as an answer gives it (FormatInRange), or the failure: -108 for a
/// parameter too many, -104 for one that is not a keyword, else what ToNumber gives.
std::optional<Converted<std::string>> ReadQueryLimit(const MessageUnit &unit,
                                                     const ParameterSpec &spec, const Range &range);

}  // namespace scpi
