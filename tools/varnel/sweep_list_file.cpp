/*
 * Loads a sweep list file named on the command line through sweeplib::LoadSweepListFile, then
 * checks every entry more strictly than the loader does. The trimmed frequency and level must each
 * read wholly as a number, the level must fit its holder, and the frequency must lie in the
 * covered range. The first entry that fails ends the load with a CommandError naming its line in
 * the file. Only once every entry passes is the header line split the same way, and a warning goes
 * to stderr if it would pass as an entry itself.
 */
#include "sweep_list_file.h"

#include <iostream>
#include <optional>

#include "errors.h"
#include "number_arguments.h"
#include "number_text.h"
#include "text_conversion.h"

namespace varnel::cli {
namespace {

// The header is line 1, so entry i stands on line i + 2.
constexpr std::size_t kFirstEntryLine = 2;
// Only spaces and tabs are trimmed; any other character, such as a carriage return, stays in the
// field and is judged by the number checks.
constexpr std::string_view kBlanks = " \t";
// Some editors start a UTF-8 file with it; it belongs to no field.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Returns an empty view when the field is all blanks; "  12.5\t" gives first = 2 and last = 5, so
// substr(2, 4) is "12.5".
std::string_view Trimmed(std::string_view field) {
  const std::size_t first = field.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(kBlanks) - first + 1);
}

/// Why an entry is refused, or nothing when it is a tone the tool can set.
std::optional<std::string> EntryProblem(const sweeplib::SweepEntry &entry) {
  const std::string_view frequency = Trimmed(entry.frequency);
  const std::string_view level = Trimmed(entry.amplitude);
  if (!IsFrequencyText(frequency)) {
    return "the frequency \"" + ShownArgument(entry.frequency) + "\" is not a number of MHz.";
  }
  if (!IsLevelText(level)) {
    return "the level \"" + ShownArgument(entry.amplitude) + "\" is not a number of dBm.";
  }
  // An empty result here means the level reads as a number but has too many digits to hold.
  if (!LevelTextValue(level)) {
    return "the level " + ShownArgument(level) +
           " dBm has more digits than a level can be held in.";
  }
  if (!FrequencyCovered(sweeplib::FrequencyTextToHz(frequency))) {
    return "the frequency " + ShownArgument(frequency) + " MHz is outside " + CoveredRangeText() +
           ".";
  }
  return std::nullopt;
}

/// The header's first two fields, as the entries' would be read.
std::optional<sweeplib::SweepEntry> HeaderFields(std::string_view header) {
  if (header.starts_with(kByteOrderMark)) header.remove_prefix(kByteOrderMark.size());
  // The same position is passed to both NextField calls, so the second call reads the field after
  // the first.
  std::int64_t position = 0;
  const std::optional<std::string> frequency = sweeplib::NextField(header, position);
  const std::optional<std::string> level = sweeplib::NextField(header, position);
  if (!frequency || !level) return std::nullopt;
  return sweeplib::SweepEntry{*frequency, *level};
}

// This only ever writes a warning and never throws; a header cut short by the loader is shown by
// its start alone.
void WarnOfHeaderThatReadsAsEntry(const sweeplib::SweepListLoad &load, const std::string &path,
                                  std::string_view command) {
  const std::optional<sweeplib::SweepEntry> fields = HeaderFields(load.header);
  if (!fields || EntryProblem(*fields)) return;
  std::cerr << "varnel " << command << ": warning: line 1 of " << path << " ("
            << (load.headerCut ? ShownStart(load.header) : ShownArgument(load.header))
            << ") reads as an entry but was taken as the header line; the list starts at "
               "line 2.\n";
}

}  // namespace

// Errors are checked in order: no entry, then other load errors, then the entries one by one, with
// the first failure thrown.
sweeplib::SweepList LoadSweepListArgument(const std::string &path, std::string_view command) {
  sweeplib::SweepListLoad load = sweeplib::LoadSweepListFile(path);
  // A file with only a header, or an empty line right after it, gets this message, which explains
  // the expected line format.
  if (load.error == sweeplib::SweepListError::kNoEntry) {
    throw CommandError(path +
                       " holds no sweep list entry: after a header line, each line is "
                       "a frequency in MHz, ';' and a level in dBm.");
  }
  if (load.error != sweeplib::SweepListError::kNone) {
    throw CommandError(sweeplib::SweepListLoadMessage(load, path));
  }
  for (std::size_t i = 0; i < load.entries.size(); ++i) {
    if (const std::optional<std::string> problem = EntryProblem(load.entries[i])) {
      throw CommandError("line " + std::to_string(i + kFirstEntryLine) + " of " + path + ": " +
                         *problem);
    }
  }
  // This runs only after every entry has passed, so a rejected file never also gets the header
  // warning.
  WarnOfHeaderThatReadsAsEntry(load, path, command);
  return std::move(load.entries);
}

}  // namespace varnel::cli
