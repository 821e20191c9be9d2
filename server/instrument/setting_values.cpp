/*
 * Moves each plain setting between Settings and text by its command row. row.member is a variant
 * of pointers to Settings members, or monostate for a row without one. Each function visits it and
 * picks, at compile time, how that member's type is stored, answered to a query, written to a
 * saved line or read back. Saved lines are read by wrapping them as a one-unit program message and
 * handing the result to the same ReadSetting a command uses. DefaultSettings builds the *RST
 * values once from each row's range default.
 */
#include "setting_values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <vector>

#include "scpi/command_table.h"
#include "scpi/program_message.h"

namespace varnel::serve {
namespace {

using Kind = scpi::ParameterSpec::Kind;

/// How a query answers INFinity: the number the standard gives it.
constexpr std::string_view kInfinityResponse = "9.9E+37";

/// The most characters of a wrong line or value that a message quotes.
constexpr std::size_t kMostQuoted = 40;

constexpr std::string_view kOn = "ON";
constexpr std::string_view kOff = "OFF";

/// The value a choice's word stands for: a mode by kModesOfWords, else its place (false, true;
/// or the enumeration's order).
template <typename Stored>
Stored ChoiceValue(std::size_t index) {
  // Modes are mapped through kModesOfWords. Other choices take the word's index directly, so their
  // enumeration order is the order of the row's choices.
  if constexpr (std::is_same_v<Stored, Settings::Mode>) {
    return kModesOfWords.at(index);
  } else {
    return static_cast<Stored>(index);
  }
}

/// A choice as its query answers it: the short form of its word.
template <typename Stored>
std::string ChoiceText(Stored stored, const DeviceCommand &row) {
  if constexpr (std::is_same_v<Stored, Settings::Mode>) {
    return std::string(ModeText(stored));
  } else {
    // The reverse of ChoiceValue for choices other than modes: the stored value is cast back to an
    // index into the row's words.
    return scpi::ShortHeader(row.parameter.choices[static_cast<std::size_t>(stored)]);
  }
}

/// A number as a saved line holds it: whole Hz and counts in plain digits, as a person reads
/// them; any other as the shortest text that reads back as the same double.
std::string Written(double value, const scpi::Range &range) {
  // A resolution of 1 or more means whole steps, written in plain digits. Infinities and finer
  // values go to to_chars, whose shortest form reads back as the same double, for example "inf" or
  // "0.1".
  if (std::isfinite(value) && range.resolution >= 1) return scpi::FormatWhole(value);
  std::array<char, 32> text{};
  char *end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

/// `values` written by `write`, between commas.
template <typename Write>
std::string Joined(const std::vector<double> &values, Write write) {
  std::string text;
  for (const double value : values) {
    // A comma goes only between values: {1, 2.5} gives "1,2.5", and an empty list gives "".
    if (!text.empty()) text += ',';
    text += write(value);
  }
  return text;
}

std::string NumberAnswer(double value, const DeviceCommand &row, const scpi::Range &range) {
  // Only a row that accepts INFinity answers an infinite value as 9.9E+37; any other row formats
  // it by its range.
  if (row.parameter.takesInfinity && std::isinf(value)) return std::string(kInfinityResponse);
  return scpi::FormatInRange(value, range);
}

/// The row's description of what a saved line holds: its command's, but ON|OFF for a choice of
/// two words kept as false and true.
scpi::ParameterSpec SavedSpec(const DeviceCommand &row) {
  scpi::ParameterSpec spec = row.parameter;
  // A bool member is read as a Boolean even when its command offers two words, matching the ON/OFF
  // that SavedText writes.
  if (std::holds_alternative<bool Settings::*>(row.member)) spec.kind = Kind::kBoolean;
  return spec;
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text.substr(0, kMostQuoted)) {
    // Characters outside printable ASCII, and both quote marks, become '?'. A 50-character text
    // shows its first 40 followed by "...".
    quoted += (c >= ' ' && c <= '~' && c != '"' && c != '\'') ? c : '?';
  }
  return quoted + (text.size() > kMostQuoted ? "...'" : "'");
}

void StoreSetting(Settings &settings, const DeviceCommand &row, const scpi::SettingValue &value) {
  std::visit(
      [&settings, &value](auto member) {
        // A row with no member stores nothing.
        if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
          auto &stored = settings.*member;
          using Stored = std::remove_reference_t<decltype(stored)>;
          // A word was read as its index in the row's choices, so any member type takes it through
          // ChoiceValue.
          if (const auto *index = std::get_if<std::size_t>(&value)) {
            stored = ChoiceValue<Stored>(*index);
          } else if constexpr (std::is_same_v<Stored, double> || std::is_same_v<Stored, bool> ||
                               std::is_same_v<Stored, std::vector<double>>) {
            // Only a value of the member's own type is stored.
            if (const auto *read = std::get_if<Stored>(&value)) stored = *read;
          }
        }
      },
      row.member);
}

std::optional<std::string> SettingAnswer(const Settings &settings, const DeviceCommand &row,
                                         const scpi::Range &range) {
  return std::visit(
      [&](auto member) -> std::optional<std::string> {
        using Member = decltype(member);
        if constexpr (std::is_same_v<Member, std::monostate>) {
          return std::nullopt;
        } else {
          const auto &stored = settings.*member;
          using Stored = std::remove_cvref_t<decltype(stored)>;
          if constexpr (std::is_same_v<Stored, double>) {
            return NumberAnswer(stored, row, range);
          } else if constexpr (std::is_same_v<Stored, std::vector<double>>) {
            // A list with no values gives no answer at all rather than an empty one.
            if (stored.empty()) return std::nullopt;
            return Joined(stored, [&](double value) { return NumberAnswer(value, row, range); });
          } else if constexpr (std::is_same_v<Stored, bool>) {
            // A bool whose command uses words answers with the short word; otherwise it answers 1
            // or 0.
            if (row.parameter.kind == Kind::kChoice) return ChoiceText(stored, row);
            return std::string(stored ? "1" : "0");
          } else {
            return ChoiceText(stored, row);
          }
        }
      },
      row.member);
}

std::string SavedText(const Settings &settings, const DeviceCommand &row) {
  return std::visit(
      [&](auto member) -> std::string {
        using Member = decltype(member);
        if constexpr (std::is_same_v<Member, std::monostate>) {
          return {};
        } else {
          const auto &stored = settings.*member;
          using Stored = std::remove_cvref_t<decltype(stored)>;
          if constexpr (std::is_same_v<Stored, double>) {
            return Written(stored, row.range);
          } else if constexpr (std::is_same_v<Stored, std::vector<double>>) {
            return Joined(stored, [&](double value) { return Written(value, row.range); });
          } else if constexpr (std::is_same_v<Stored, bool>) {
            return std::string(stored ? kOn : kOff);
          } else {
            return ChoiceText(stored, row);
          }
        }
      },
      row.member);
}

std::string ReadSavedText(std::string_view text, const DeviceCommand &row, Settings &settings) {
  // Only a list row accepts an empty value, and it reads as a list of no values.
  if (text.empty() && row.parameter.kind == Kind::kNumbers) {
    StoreSetting(settings, row, std::vector<double>{});
    return {};
  }
  // The "X " header lets the parser read the text as the parameter of a command. Text that does
  // not parse into exactly one unit is refused.
  const scpi::ParsedMessage parsed = scpi::ParseMessage("X " + std::string(text));
  if (parsed.error != scpi::Error::kNone || parsed.units.size() != 1) {
    std::string wrong = Quoted(text);
    wrong.append(" is not a value (").append(scpi::ErrorText(parsed.error)).append(")");
    return wrong;
  }
  // SavedSpec makes bool rows read ON/OFF. The row's fixed range limits the value.
  auto value = scpi::ReadSetting(parsed.units.front(), SavedSpec(row), row.range);
  if (const auto *failure = std::get_if<scpi::Failure>(&value)) {
    return std::string(scpi::ErrorText(failure->error)) + ": " + failure->detail;
  }
  StoreSetting(settings, row, std::get<scpi::SettingValue>(value));
  return {};
}

const Settings &DefaultSettings() {
  // The static local is built on first use, once, even when several threads call at the same time.
  static const Settings defaults = [] {
    Settings settings;
    for (const DeviceCommand &row : DeviceCommandRows()) {
      const double def = row.range.def;
      std::visit(
          [&settings, def](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
              auto &stored = settings.*member;
              using Stored = std::remove_reference_t<decltype(stored)>;
              if constexpr (std::is_same_v<Stored, double>) {
                stored = def;
              } else if constexpr (std::is_same_v<Stored, bool>) {
                // Any nonzero default makes a bool true.
                stored = def != 0;
              } else if constexpr (!std::is_same_v<Stored, std::vector<double>>) {
                stored = ChoiceValue<Stored>(static_cast<std::size_t>(def));
              }
            }
          },
          row.member);
    }
    return settings;
  }();
  return defaults;
}

}  // namespace varnel::serve
