// Sweep list files of any bytes, read as a load reads them once the file is in memory. A load
// gives a whole list or none; every entry is two texts, and line n + 2 of the file starts with
// entry n's "frequency;amplitude" exactly as written; the list ends where the file says.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "controller/core/sweep_list.h"
#include "fuzz_check.h"

namespace {

using quorvel::SweepListError;
using quorvel::SweepListLoad;

/// Line `number` (1 for the header) as the file holds it, its LF included; nullopt when the file
/// has no such line.
std::optional<std::string_view> Line(std::string_view text, int64_t number) {
  for (int64_t line = 1; line < number; ++line) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end + 1);
  }
  if (text.empty()) return std::nullopt;
  const size_t end = text.find('\n');
  return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

/// The text of a line: without its LF or CR LF, and ending at a NUL.
std::string_view Text(std::string_view line) {
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  return line.substr(0, line.find('\0'));
}

/// A line without a frequency field ends the list.
bool EndsList(std::string_view line) { return Text(line).empty() || Text(line).front() == ';'; }

void CheckEntries(std::string_view text, const SweepListLoad &load) {
  FUZZ_CHECK((load.error == SweepListError::kNone) == !load.entries.empty());
  for (size_t i = 0; i < load.entries.size(); ++i) {
    const quorvel::SweepEntry &entry = load.entries[i];
    constexpr std::string_view kNeverInField(";\n\0", 3);
    FUZZ_CHECK(!entry.frequency.empty());
    FUZZ_CHECK(entry.frequency.find_first_of(kNeverInField) == std::string::npos);
    FUZZ_CHECK(entry.amplitude.find_first_of(kNeverInField) == std::string::npos);
    const std::optional<std::string_view> line = Line(text, static_cast<int64_t>(i) + 2);
    const std::string fields = entry.frequency + ';' + entry.amplitude;
    FUZZ_CHECK(line && Text(*line).starts_with(fields));
    FUZZ_CHECK(Text(*line).size() == fields.size() || Text(*line)[fields.size()] == ';');
  }
  const auto after = static_cast<int64_t>(load.entries.size()) + 2;
  if (load.error == SweepListError::kNone || load.error == SweepListError::kNoEntry) {
    const std::optional<std::string_view> next = Line(text, after);
    FUZZ_CHECK(!next || EndsList(*next));
  }
  if (load.error == SweepListError::kMissingSeparator) {
    const std::optional<std::string_view> line = Line(text, load.line);
    FUZZ_CHECK(load.line >= 2 && line && !EndsList(*line));
    FUZZ_CHECK(Text(*line).find(';') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const SweepListLoad parsed = quorvel::ParseSweepListText(text);
  FUZZ_CHECK(parsed.error != SweepListError::kOutOfMemory);
  CheckEntries(text, parsed);
  return 0;
}
