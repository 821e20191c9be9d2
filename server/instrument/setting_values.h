// setting_values.h - a plain setting's value moved in and out of Settings by its row: stored as a
// command read it, answered as its query gives it, written into a saved state and read back from
// one by the same rules its command reads a value, and its *RST default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device_command.h"
#include "scpi/setting.h"
#include "settings.h"

namespace varnel::serve {

/// A piece of a damaged file as a message quotes it: in single quotes, printable, and short.
std::string Quoted(std::string_view text);

/// Stores `value`, as ReadSetting gave it by the row's parameter description, in the row's
/// member (a choice as what its word stands for).
void StoreSetting(Settings &settings, const DeviceCommand &row, const scpi::SettingValue &value);

/// The row's member as its query answers it, numbers as `range` writes them; nothing for a list
/// that holds no values.
std::optional<std::string> SettingAnswer(const Settings &settings, const DeviceCommand &row,
                                         const scpi::Range &range);

/// The row's member as a saved state's line holds it: numbers as the shortest text that reads
/// back as the same double (inf for an endless count), lists of them between commas, ON or OFF
/// (also a choice of two words kept as false and true, as the files have always had it), a mode
/// or a spacing as its query answers it.
std::string SavedText(const Settings &settings, const DeviceCommand &row);

/// Reads `text`, as SavedText writes it, into the row's member by the rules its command reads a
/// value with (its parameter's kind and units, and the row's fixed range).
/// \returns what is wrong with the text; empty when it was read.
std::string ReadSavedText(std::string_view text, const DeviceCommand &row, Settings &settings);

}  // namespace varnel::serve
