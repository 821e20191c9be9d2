// Sweep list files of any bytes, read as a load reads a file. A load gives a whole list or none;
// every entry is two texts, and line n + 2 of the file starts with entry n's "frequency;amplitude"
// exactly as written; the list ends where the file says; the header is kept up to its limit.
#include "sweep_list.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"

namespace {

using sweeplib::SweepListError;
using sweeplib::SweepListLoad;

/// The lines of the file as it holds them, each with its LF.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

/// Line `number` (1 for the header); nullopt when the file has no such line.
std::optional<std::string_view> Line(const std::vector<std::string_view> &lines, int64_t number) {
  if (number < 1 || number > static_cast<int64_t>(lines.size())) return std::nullopt;
  return lines[static_cast<size_t>(number - 1)];
}

/// A line without its LF or CR LF.
std::string_view WithoutLineEnd(std::string_view line) {
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  return line;
}

/// The text of a line: without its line end, and ending at a NUL.
std::string_view Text(std::string_view line) {
  line = WithoutLineEnd(line);
  return line.substr(0, line.find('\0'));
}

/// A line without a frequency field ends the list.
bool EndsList(std::string_view line) { return Text(line).empty() || Text(line).front() == ';'; }

void CheckEntries(const std::vector<std::string_view> &lines, const SweepListLoad &load) {
  FUZZ_CHECK((load.error == SweepListError::kNone) == !load.entries.empty());
  for (size_t i = 0; i < load.entries.size(); ++i) {
    const sweeplib::SweepEntry &entry = load.entries[i];
    constexpr std::string_view kNeverInField(";\n\0", 3);
    FUZZ_CHECK(!entry.frequency.empty());
    FUZZ_CHECK(entry.frequency.find_first_of(kNeverInField) == std::string::npos);
    FUZZ_CHECK(entry.amplitude.find_first_of(kNeverInField) == std::string::npos);
    const std::optional<std::string_view> line = Line(lines, static_cast<int64_t>(i) + 2);
    const std::string fields = entry.frequency + ';' + entry.amplitude;
    FUZZ_CHECK(line && Text(*line).starts_with(fields));
    FUZZ_CHECK(Text(*line).size() == fields.size() || Text(*line)[fields.size()] == ';');
  }
  const auto after = static_cast<int64_t>(load.entries.size()) + 2;
  if (load.error == SweepListError::kNone || load.error == SweepListError::kNoEntry) {
    const std::optional<std::string_view> next = Line(lines, after);
    FUZZ_CHECK(!next || EndsList(*next));
  }
  if (load.error == SweepListError::kNone) {
    const std::string_view header = Text(*Line(lines, 1));
    FUZZ_CHECK(load.headerCut == (header.size() > sweeplib::kHeaderKept));
    FUZZ_CHECK(load.header == header.substr(0, sweeplib::kHeaderKept));
  }
  if (load.error == SweepListError::kMissingSeparator) {
    const std::optional<std::string_view> line = Line(lines, load.line);
    FUZZ_CHECK(load.line >= 2 && line && !EndsList(*line));
    FUZZ_CHECK(Text(*line).find(';') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const SweepListLoad parsed = sweeplib::ParseSweepListText(text);
  FUZZ_CHECK(parsed.error != SweepListError::kOutOfMemory);
  CheckEntries(Lines(text), parsed);
  return 0;
}
