/*
 * Turns a message unit's parameters into a SettingValue as a ParameterSpec asks. ReadSetting first
 * checks the parameter count against the kind's bounds, then converts by kind; any failure travels
 * back as a Failure inside Converted. ReadQueryLimit handles a query's optional single keyword,
 * which is answered from the range without running the command.
 */
#include "scpi/setting.h"

#include <limits>

#include "scpi/mnemonic.h"

namespace scpi {
namespace {

using Kind = ParameterSpec::Kind;

/// How many parameters a kind takes, at least and at most.
std::pair<std::size_t, std::size_t> CountOf(const ParameterSpec &spec) {
  switch (spec.kind) {
    case Kind::kNone:
      return {0, 0};
    case Kind::kNumbers:
      // A list takes from one value up to spec.mostValues.
      return {1, spec.mostValues};
    default:
      return {1, 1};
  }
}

/// Every parameter read as a number; the first that fails ends it.
Converted<SettingValue> Numbers(const MessageUnit &unit, const ParameterSpec &spec,
                                const Range &range) {
  std::vector<double> values;
  for (const Parameter &parameter : unit.parameters) {
    const Converted<double> value = ToNumber(parameter, spec.units, range);
    // The first failure is returned alone, and values read before it are discarded.
    if (const auto *failure = std::get_if<Failure>(&value)) return *failure;
    values.push_back(std::get<double>(value));
  }
  return values;
}

/// A number, or INFinity as +infinity where the command takes it (ParameterSpec::takesInfinity).
Converted<double> NumberOrInfinity(const Parameter &parameter, const ParameterSpec &spec,
                                   const Range &range) {
  // INFinity is taken only as character data and only when the spec allows it. Anything else goes
  // to ToNumber with the units and range.
  if (spec.takesInfinity && parameter.kind == Parameter::Kind::kCharacter &&
      MatchesKeyword(parameter.text, "INFinity")) {
    return std::numeric_limits<double>::infinity();
  }
  return ToNumber(parameter, spec.units, range);
}

/// A conversion's value or failure, as a setting.
template <class T>
Converted<SettingValue> AsSetting(Converted<T> converted) {
  if (auto *failure = std::get_if<Failure>(&converted)) return std::move(*failure);
  return SettingValue(std::get<T>(std::move(converted)));
}

}  // namespace

Converted<SettingValue> ReadSetting(const MessageUnit &unit, const ParameterSpec &spec,
                                    const Range &range) {
  const auto [least, most] = CountOf(spec);
  const auto count = CheckParameterCount(unit, least, most);
  if (const auto *failure = std::get_if<Failure>(&count)) return *failure;
  switch (spec.kind) {
    case Kind::kNone:
      return SettingValue();
    case Kind::kNumber:
      return AsSetting(NumberOrInfinity(unit.parameters.front(), spec, range));
    case Kind::kNumbers:
      return Numbers(unit, spec, range);
    case Kind::kBoolean:
      return AsSetting(ToBoolean(unit.parameters.front()));
    case Kind::kChoice:
      return AsSetting(ToChoice(unit.parameters.front(), spec.choices));
  }
  // Reached only for a kind outside the listed cases.
  return SettingValue();
}

std::optional<Converted<std::string>> ReadQueryLimit(const MessageUnit &unit,
                                                     const ParameterSpec &spec,
                                                     const Range &range) {
  // A query may take one parameter only when the spec sets queryTakesLimits; otherwise any
  // parameter fails the count.
  const auto count = CheckParameterCount(unit, 0, spec.queryTakesLimits ? 1 : 0);
  if (const auto *failure = std::get_if<Failure>(&count)) return *failure;
  // nullopt tells the caller that this is a plain query to run normally.
  if (unit.parameters.empty()) return std::nullopt;
  const Parameter &which = unit.parameters.front();
  // A numeric parameter on a query is refused as a data type error.
  if (which.kind != Parameter::Kind::kCharacter) {
    return Failure{Error::kDataType, "a query takes MIN, MAX or DEF only"};
  }
  const Converted<double> value = ToNumber(which, spec.units, range);
  if (const auto *failure = std::get_if<Failure>(&value)) return *failure;
  return FormatInRange(std::get<double>(value), range);
}

}  // namespace scpi
