/*
 * Turns typed parameters into values a command can use, and formats values back into answers. A
 * number's suffix is looked up among the allowed units and its factor applied, and MIN, MAX and
 * DEF take the range's limits. Every number, typed or named, is then rounded to the range's
 * resolution and checked against its limits. ON, OFF and bare numbers read as booleans, and
 * keywords as indexes into a list of choices; each failure carries an error and a short text for
 * the error queue.
 */
#include "scpi/parameters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "scpi/mnemonic.h"

namespace scpi {
namespace {

Failure DataTypeError(const Parameter &parameter) {
  switch (parameter.kind) {
    case Parameter::Kind::kString:
      return {Error::kDataType, "a string is not allowed here"};
    case Parameter::Kind::kBlock:
      return {Error::kDataType, "a block is not allowed here"};
    default:
      return {Error::kDataType, "'" + parameter.text + "' is not allowed here"};
  }
}

/// The keywords that stand for a value not given as a number.
enum class Keyword { kMin, kMax, kDef, kNotANumber, kOther };

// Each pattern matches by its short or long form; NAN, INFinity and NINF fall in one class, which
// NamedValue refuses as out of range.
Keyword KeywordOf(std::string_view text) {
  constexpr std::array<std::pair<std::string_view, Keyword>, 6> kKeywords{{
      {"MINimum", Keyword::kMin},
      {"MAXimum", Keyword::kMax},
      {"DEFault", Keyword::kDef},
      {"NAN", Keyword::kNotANumber},
      {"INFinity", Keyword::kNotANumber},
      {"NINF", Keyword::kNotANumber},
  }};
  for (const auto &[pattern, keyword] : kKeywords) {
    if (MatchesKeyword(text, pattern)) return keyword;
  }
  return Keyword::kOther;
}

// A limit named here still goes through ToNumber's rounding and range check.
Converted<double> NamedValue(const Parameter &parameter, const Range &range) {
  switch (KeywordOf(parameter.text)) {
    case Keyword::kMin:
      return range.min;
    case Keyword::kMax:
      return range.max;
    case Keyword::kDef:
      return range.def;
    case Keyword::kNotANumber:
      return Failure{Error::kDataOutOfRange, parameter.text + " is not a number"};
    default:
      return DataTypeError(parameter);
  }
}

// The suffix is uppercased before the lookup, so a unit matches only if its suffix is stored in
// capitals: "5 kHz" finds "KHZ" and is multiplied by that unit's factor.
Converted<double> Scaled(const Parameter &parameter, std::span<const Unit> units) {
  if (parameter.text.empty()) return parameter.number;
  const std::string suffix = Upper(parameter.text);
  const auto unit = std::ranges::find(units, suffix, &Unit::suffix);
  if (unit == units.end()) {
    return Failure{Error::kInvalidSuffix, "'" + parameter.text + "' is not a unit of this value"};
  }
  return parameter.number * unit->factor;
}

/// A number as the user wrote it, shortened when it is long.
std::string AsWritten(const Parameter &parameter) {
  constexpr std::size_t kShown = 24;
  if (parameter.written.size() <= kShown) return parameter.written;
  return parameter.written.substr(0, kShown) + "...";
}

/// "-1 lies outside 0 to 4414999990 HZ": the number as written, the range in the base unit.
std::string OutsideText(const Parameter &parameter, std::span<const Unit> units,
                        const Range &range) {
  std::string text = AsWritten(parameter);
  text.append(" lies outside ").append(FormatInRange(range.min, range));
  text.append(" to ").append(FormatInRange(range.max, range));
  // The first unit's suffix names the unit the range is given in.
  if (!units.empty()) text.append(" ").append(units.front().suffix);
  return text;
}

}  // namespace

// Both bounds are inclusive: too few parameters give a missing parameter error and too many give
// parameter not allowed, each with the header text as its detail.
std::variant<std::monostate, Failure> CheckParameterCount(const MessageUnit &unit, std::size_t min,
                                                          std::size_t max) {
  const std::size_t count = unit.parameters.size();
  if (count < min) return Failure{Error::kMissingParameter, HeaderText(unit)};
  if (count > max) return Failure{Error::kParameterNotAllowed, HeaderText(unit)};
  return std::monostate{};
}

Converted<double> ToNumber(const Parameter &parameter, std::span<const Unit> units,
                           const Range &range) {
  Converted<double> value = Failure{};
  if (parameter.kind == Parameter::Kind::kCharacter) {
    value = NamedValue(parameter, range);
  } else if (parameter.kind == Parameter::Kind::kNumber) {
    value = Scaled(parameter, units);
  } else {
    value = DataTypeError(parameter);
  }
  // With min 0, max 10 and resolution 1, 10.4 rounds to 10 and is taken, while -0.4 is refused
  // although it would round to 0; an infinity from an overflowing literal fails here too.
  if (double *number = std::get_if<double>(&value)) {
    // Below the lowest value is out whatever the rounding; above the highest is in when it
    // rounds to it.
    const bool below = *number < range.min;
    if (range.resolution > 0.0)
      *number = std::nearbyint(*number / range.resolution) * range.resolution;
    if (!std::isfinite(*number) || below || *number > range.max) {
      return Failure{Error::kDataOutOfRange, OutsideText(parameter, units, range)};
    }
  }
  return value;
}

Converted<bool> ToBoolean(const Parameter &parameter) {
  // A bare number is true when it rounds to anything but zero: 0.4 is false and 0.6 is true. A
  // number with a suffix is a data type error.
  if (parameter.kind == Parameter::Kind::kNumber && parameter.text.empty()) {
    return std::nearbyint(parameter.number) != 0.0;
  }
  if (parameter.kind == Parameter::Kind::kCharacter) {
    if (MatchesKeyword(parameter.text, "ON")) return true;
    if (MatchesKeyword(parameter.text, "OFF")) return false;
    return Failure{Error::kIllegalParameterValue, "'" + parameter.text + "' is not ON or OFF"};
  }
  return DataTypeError(parameter);
}

Converted<std::size_t> ToChoice(const Parameter &parameter,
                                std::span<const std::string_view> choices) {
  if (parameter.kind != Parameter::Kind::kCharacter) return DataTypeError(parameter);
  // The first choice that matches, in list order, wins, so overlapping short forms resolve to the
  // earlier pattern.
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (MatchesKeyword(parameter.text, choices[i])) return i;
  }
  return Failure{Error::kIllegalParameterValue,
                 "'" + parameter.text + "' is not one of the choices"};
}

// to_chars with no format gives the shortest text that reads back to the same double, which fits
// in 32 characters.
std::string FormatNumber(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

std::string FormatWhole(double value) {
  // Beyond 2^63 no double has a fraction left, and plain digits would run to hundreds.
  constexpr double kPlainLimit = 9.2e18;
  if (!std::isfinite(value) || std::fabs(value) >= kPlainLimit) return FormatNumber(value);
  // llround rounds halves away from zero: 2.5 gives "3" and -2.5 gives "-3".
  return std::to_string(std::llround(value));
}

// A resolution of 1 or more means whole values, answered with no fraction or exponent.
std::string FormatInRange(double value, const Range &range) {
  return range.resolution >= 1.0 ? FormatWhole(value) : FormatNumber(value);
}

// Twelve bytes give "#212" followed by the bytes: one digit that counts the length's digits, then
// the length itself.
std::string DefiniteLengthBlock(std::string_view bytes) {
  const std::string length = std::to_string(bytes.size());
  std::string block = "#";
  block.append(std::to_string(length.size())).append(length).append(bytes);
  return block;
}

}  // namespace scpi
