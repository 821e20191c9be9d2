// A saved state as text: a line for each setting whose command row names a saved key, in the
// rows' order, written and read back by that row (setting_values.h), so that a hand-edited file
// is held to the same rules as a command.
#include "saved_state.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "setting_values.h"

namespace varnel::serve {
namespace {

const DeviceCommand *RowOfKey(std::string_view key) {
  for (const DeviceCommand &row : DeviceCommandRows()) {
    if (!row.savedKey.empty() && row.savedKey == key) return &row;
  }
  return nullptr;
}

}  // namespace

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
  for (const DeviceCommand &row : DeviceCommandRows()) {
    if (row.savedKey.empty()) continue;
    text += std::string(row.savedKey) + " = " + SavedText(state, row) + '\n';
  }
  return text;
}

std::variant<SavedState, std::string> ReadStateText(std::string_view text) {
  SavedState state = DefaultSettings();
  std::vector<const DeviceCommand *> seen;
  while (!text.empty()) {
    const std::string_view line = Trimmed(TakeLine(text));
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return "the line " + Quoted(line) + " has no '='";
    const std::string_view key = Trimmed(line.substr(0, equals));
    const DeviceCommand *row = RowOfKey(key);
    if (row == nullptr) return "the key " + Quoted(key) + " is not one of a saved state";
    if (std::ranges::find(seen, row) != seen.end()) return Quoted(key) + " is given twice";
    seen.push_back(row);
    if (const std::string wrong = ReadSavedText(Trimmed(line.substr(equals + 1)), *row, state);
        !wrong.empty()) {
      return std::string(key) + ": " + wrong;
    }
  }
  if (std::optional<std::string> conflict = SettingsConflict(state)) return *conflict;
  return state;
}

}  // namespace varnel::serve
