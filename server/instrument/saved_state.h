// saved_state.h - what *SAV keeps and *RCL sets again: the single tone as FREQ and POW set it,
// and every sweep setting, as the lines of text its file holds for it ("key = value").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "device_values.h"
#include "sweep_settings.h"

namespace varnel::serve {

struct SavedState {
  std::uint32_t tenHzSteps = kDefaultTenHzSteps;
  double dbm = kDefaultDbm;
  SweepSettings sweep;

  friend bool operator==(const SavedState &, const SavedState &) = default;
};

/// The first line of `text`, without its newline, taken off it.
std::string_view TakeLine(std::string_view &text);

/// `text` without the blanks (and carriage return) around it.
std::string_view Trimmed(std::string_view text);

/// A piece of a damaged file as a message quotes it: in single quotes, printable, and short.
std::string Quoted(std::string_view text);

/// The state as lines of "key = value", one per member, each ending in a newline.
std::string StateText(const SavedState &state);

/// The state that lines of StateText hold; blank lines and lines that begin with '#' are passed
/// over. A key that is missing keeps the member's *RST value (a file saved before the member
/// existed).
/// \returns the state, or what is wrong with the text: the line, and why (an unknown key, a key
/// given twice, a line without '=', a value that is not one of its member's).
std::variant<SavedState, std::string> ReadStateText(std::string_view text);

}  // namespace varnel::serve
