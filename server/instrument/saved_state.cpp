// A saved state as text: one row per member, with the key it is saved under and how its value is
// written. A new member of SweepSettings is a new row (the build stops until it has one).
#include "saved_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

namespace varnel::serve {
namespace {

using S = SweepSettings;

/// The most characters of a wrong line or value that a message quotes.
constexpr std::size_t kMostQuoted = 40;

// The words an enumerated member is written as, by the value of the enumeration.
std::array<std::string_view, 3> WordsOf(S::Mode) {
  return {ModeText(S::Mode::kFixed), ModeText(S::Mode::kSweep), ModeText(S::Mode::kList)};
}
std::array<std::string_view, 2> WordsOf(S::Spacing) { return {"LIN", "LOG"}; }

constexpr std::string_view kOn = "ON";
constexpr std::string_view kOff = "OFF";

// Writing: numbers as the shortest text that reads back as the same double (inf for an endless
// count), lists as such numbers between commas, ON or OFF, an enumeration as its word.

std::string Written(double value) {
  std::array<char, 32> text{};
  char *end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

std::string Written(bool on) { return std::string(on ? kOn : kOff); }

template <typename Enum>
requires std::is_enum_v<Enum> std::string Written(Enum value) {
  return std::string(WordsOf(value).at(static_cast<std::size_t>(value)));
}

std::string Written(const std::vector<double> &values) {
  std::string text;
  for (const double value : values) {
    if (!text.empty()) text += ',';
    text += Written(value);
  }
  return text;
}

// Reading: each \returns what is wrong with the text, and leaves the value as it was then; empty
// when the value was read.

// A number is held to its member's range (none: any finite number), as its command would hold
// it, so that a hand-edited file recalls nothing that a command would have refused.
std::string Read(std::string_view text, double &value, const scpi::Range *range) {
  double read = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      std::isnan(read)) {
    return Quoted(text) + " is not a number";
  }
  if (range == nullptr ? !std::isfinite(read) : read < range->min || read > range->max) {
    return Quoted(text) + " lies outside " +
           (range == nullptr ? "the finite numbers"
                             : scpi::FormatInRange(range->min, *range) + " to " +
                                   scpi::FormatInRange(range->max, *range));
  }
  value = read;
  return {};
}

std::string Read(std::string_view text, bool &on, const scpi::Range *) {
  if (text != kOn && text != kOff) return Quoted(text) + " is neither ON nor OFF";
  on = text == kOn;
  return {};
}

template <typename Enum>
requires std::is_enum_v<Enum> std::string Read(std::string_view text, Enum &value,
                                               const scpi::Range *) {
  const auto words = WordsOf(value);
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (words[index] == text) {
      value = static_cast<Enum>(index);
      return {};
    }
  }
  std::string wrong = Quoted(text) + " is not one of";
  for (const std::string_view word : words) wrong.append(" ").append(word);
  return wrong;
}

std::string Read(std::string_view text, std::vector<double> &values, const scpi::Range *range) {
  std::vector<double> read;
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, text.find(','));
    text.remove_prefix(std::min(piece.size() + 1, text.size()));
    if (const std::string wrong = Read(piece, read.emplace_back(), range); !wrong.empty()) {
      return wrong;
    }
  }
  values = std::move(read);
  return {};
}

// The tone's frequency: whole Hz of the 10 Hz steps, within those the instrument takes.

std::string WrittenHz(std::uint32_t tenHzSteps) { return HzText(tenHzSteps); }

std::string ReadHz(std::string_view text, std::uint32_t &tenHzSteps) {
  std::uint64_t hz = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hz);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || hz % 10 != 0 ||
      static_cast<double>(hz) > kFrequencyRange.max) {
    return Quoted(text) + " is not a frequency of whole 10 Hz steps up to " +
           HzText(static_cast<std::uint32_t>(kFrequencyRange.max / kHzPerStep)) + " Hz";
  }
  tenHzSteps = static_cast<std::uint32_t>(hz / 10);
  return {};
}

/// The member `member` names in a state: its own, or one of its sweep settings.
template <auto member>
decltype(auto) MemberOf(auto &state) {
  if constexpr (requires { state.*member; }) {
    return (state.*member);
  } else {
    return (state.sweep.*member);
  }
}

struct StateField {
  std::string_view key;
  std::string (*write)(const SavedState &state);
  /// \returns what is wrong with `text`; empty when it was read into the state.
  std::string (*read)(std::string_view text, SavedState &state);
};

/// A member written as its type is; its numbers within `range` where there is one.
template <auto member, const scpi::Range *range = nullptr>
constexpr StateField Row(std::string_view key) {
  return {key, [](const SavedState &state) { return Written(MemberOf<member>(state)); },
          [](std::string_view text, SavedState &state) {
            return Read(text, MemberOf<member>(state), range);
          }};
}

// A count of list passes: at least one, and infinity for an endless one.
constexpr scpi::Range kListCountRange{1.0, std::numeric_limits<double>::infinity(), 1.0};

// clang-format off
constexpr StateField kFields[] = {
    // the member, with the range of its numbers (none: any finite number), and its key; the
    // tone as FREQ and POW set it, then the sweep settings
    {"frequency_hz", [](const SavedState &state) { return WrittenHz(state.tenHzSteps); },
     [](std::string_view text, SavedState &state) { return ReadHz(text, state.tenHzSteps); }},
    Row<&SavedState::dbm, &kListLevelRange>("level_dbm"),
    Row<&S::frequencyMode>("frequency_mode"),
    Row<&S::levelMode>("level_mode"),
    Row<&S::startHz, &kFrequencyRange>("sweep_start_hz"),
    Row<&S::stopHz, &kFrequencyRange>("sweep_stop_hz"),
    Row<&S::stepHz, &kFrequencyStepRange>("sweep_step_hz"),
    Row<&S::startDbm, &kSweepLevelRange>("sweep_start_dbm"),
    Row<&S::stopDbm, &kSweepLevelRange>("sweep_stop_dbm"),
    Row<&S::stepDbm, &kLevelStepRange>("sweep_step_db"),
    Row<&S::dwellS, &kDwellRange>("sweep_dwell_s"),
    Row<&S::listHz, &kFrequencyRange>("list_frequencies_hz"),
    Row<&S::listDbm, &kListLevelRange>("list_levels_dbm"),
    Row<&S::listDwellS, &kDwellRange>("list_dwells_s"),
    Row<&S::outputOn>("output"),
    Row<&S::levelOffsetDb>("level_offset_db"),
    Row<&S::correctionOn>("correction"),
    Row<&S::flatnessHz>("flatness_frequencies_hz"),
    Row<&S::flatnessDb>("flatness_corrections_db"),
    Row<&S::spacing>("sweep_spacing"),
    Row<&S::sweepDown>("sweep_down"),
    Row<&S::listCount, &kListCountRange>("list_count"),
    Row<&S::triggerBus>("trigger_bus"),
};
// clang-format on

/// Converts to any member type, so that the members an aggregate takes can be counted.
struct AnyMember {
  template <typename T>
  operator T() const;  // NOLINT(google-explicit-constructor): only ever named in unevaluated code
};

template <typename Aggregate, typename... Members>
consteval std::size_t MemberCount() {
  if constexpr (requires { Aggregate{Members{}..., AnyMember{}}; }) {
    return MemberCount<Aggregate, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

// Every member has its row: the tone's, less the sweep settings themselves, and each setting's.
static_assert(std::size(kFields) == MemberCount<SavedState>() - 1 + MemberCount<SweepSettings>(),
              "a member of SavedState or SweepSettings has no row in kFields");

const StateField *FieldOf(std::string_view key) {
  for (const StateField &field : kFields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text.substr(0, kMostQuoted)) {
    quoted += (c >= ' ' && c <= '~' && c != '"' && c != '\'') ? c : '?';
  }
  return quoted + (text.size() > kMostQuoted ? "...'" : "'");
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string_view TakeLine(std::string_view &text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  text.remove_prefix(std::min(line.size() + 1, text.size()));
  return line;
}

std::string StateText(const SavedState &state) {
  std::string text;
  for (const StateField &field : kFields) {
    text += std::string(field.key) + " = " + field.write(state) + '\n';
  }
  return text;
}

std::variant<SavedState, std::string> ReadStateText(std::string_view text) {
  SavedState state;
  std::vector<const StateField *> seen;
  while (!text.empty()) {
    const std::string_view line = Trimmed(TakeLine(text));
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return "the line " + Quoted(line) + " has no '='";
    const std::string_view key = Trimmed(line.substr(0, equals));
    const StateField *field = FieldOf(key);
    if (field == nullptr) return "the key " + Quoted(key) + " is not one of a saved state";
    if (std::ranges::find(seen, field) != seen.end()) return Quoted(key) + " is given twice";
    seen.push_back(field);
    if (const std::string wrong = field->read(Trimmed(line.substr(equals + 1)), state);
        !wrong.empty()) {
      return std::string(key) + ": " + wrong;
    }
  }
  return state;
}

}  // namespace varnel::serve
