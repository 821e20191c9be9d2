// saved_state.h - what *SAV keeps and *RCL sets again: every setting, the tone FREQ and POW set
// among them, as the lines of text its file holds for it ("key = value").
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "device_command.h"
#include "setting_values.h"
#include "settings.h"

namespace varnel::serve {

/// What *SAV keeps: every setting, the tone FREQ and POW set among them.
using SavedState = Settings;

/// The first line of `text`, without its newline, taken off it.
std::string_view TakeLine(std::string_view &text);

/// `text` without the blanks (and carriage return) around it.
std::string_view Trimmed(std::string_view text);

/// The state as lines of "key = value", one per member, each ending in a newline.
std::string StateText(const SavedState &state);

/// The state that lines of StateText hold; blank lines and lines that begin with '#' are passed
/// over. A key that is missing keeps the member's *RST value (a file saved before the member
/// existed). Each value is read by its command's rules, and the whole checked by
/// SettingsConflict.
/// \returns the state, or what is wrong with the text: the line, and why (an unknown key, a key
/// given twice, a line without '=', a value its command would refuse, settings that cannot stand
/// together).
std::variant<SavedState, std::string> ReadStateText(std::string_view text);

}  // namespace varnel::serve
