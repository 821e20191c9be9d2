// parameters.h - a command's parameters turned into the values it acts on: numbers in a unit
// with MIN, MAX and DEF, whole numbers, booleans and choices of a keyword.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "scpi/program_message.h"

namespace scpi {

/// A suffix a number may carry and what one of it is in the base unit.
struct Unit {
  std::string_view suffix;  // upper case: "MHZ"
  double factor;
};

inline constexpr Unit kFrequencyUnits[] = {{"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};
inline constexpr Unit kLevelUnits[] = {{"DBM", 1.0}};
inline constexpr Unit kTimeUnits[] = {{"S", 1.0}, {"MS", 1e-3}, {"US", 1e-6}};

/// The values a number may take, inclusive, and what MINimum, MAXimum and DEFault stand for.
/// With a resolution, a number is rounded to the nearest multiple of it (a tie to the even
/// multiple): it must not lie below min, and its rounded value not above max.
struct Range {
  double min;
  double max;
  double def;
  double resolution = 0.0;
};

/// An error to queue, with the detail that says what was wrong.
struct Failure {
  Error error;
  std::string detail;
};

template <class T>
using Converted = std::variant<T, Failure>;

/// The unit's parameter count lies within min to max: else -109 missing parameter or -108
/// parameter not allowed. \returns the failure, or nothing.
std::variant<std::monostate, Failure> CheckParameterCount(const MessageUnit &unit, std::size_t min,
                                                          std::size_t max);

/// A number in the base unit of `units` (none: no suffix allowed), or MIN/MAX/DEF.
/// \returns the value; or -104 data type error (a string, a block, another keyword),
/// -131 invalid suffix, -222 data out of range (outside the range, or NAN/INF/not finite: the
/// detail quotes the number as written and gives the range in the first unit of `units`).
Converted<double> ToNumber(const Parameter &parameter, std::span<const Unit> units,
                           const Range &range);

/// ON or 1 is true, OFF or 0 false (a number rounds, any nonzero one being true).
Converted<bool> ToBoolean(const Parameter &parameter);

/// The index in `choices` (patterns as in the command table: "SWEep") of the keyword given.
/// \returns it, or -104 for a parameter that is no keyword, -224 illegal parameter value for a
/// keyword not among them.
Converted<std::size_t> ToChoice(const Parameter &parameter,
                                std::span<const std::string_view> choices);

/// A number as answers and messages give it: the shortest text that reads back as the same
/// double (-10, 7.71, 0.05).
std::string FormatNumber(double value);

/// A whole number (a frequency in Hz) in plain digits however large it is: 500000000, never
/// 5e+08. The value is rounded to the nearest.
std::string FormatWhole(double value);

/// A value of `range` as answers and messages give it: FormatWhole when the range holds whole
/// numbers only (a resolution of 1 or more), else FormatNumber.
std::string FormatInRange(double value, const Range &range);

/// `bytes` as an IEEE 488.2 definite-length block: #<digits><length><bytes>.
std::string DefiniteLengthBlock(std::string_view bytes);

}  // namespace scpi
