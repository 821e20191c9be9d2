/*
 * Reads a flatness correction file into a CorrectionTable, one point per line. ReadCorrectionLines
 * trims each line, skips blank and '#' lines, and hands the rest to PointOf. The first bad or
 * repeated line throws a CommandError that starts with its line number and the path.
 * LoadCorrectionFile opens the file for it, and ReadCorrectionOption calls that only when
 * --correction was given. Correction hands the finished table to the level prediction.
 */
#include "correction_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "errors.h"
#include "number_arguments.h"
#include "number_text.h"
#include "text_conversion.h"
#include "tone_text.h"

namespace varnel::cli {
namespace {

constexpr std::string_view kBlanks = " \t\r";

// Strips spaces, tabs and carriage returns at both ends, so " 12.5 ;" gives "12.5 ;"; an all-blank
// field gives an empty view.
std::string_view Trimmed(std::string_view field) {
  const std::size_t first = field.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot fail here, since a non-blank character was found at `first`.
  return field.substr(first, field.find_last_not_of(kBlanks) - first + 1);
}

struct Point {
  std::int64_t hz;
  double db;
};

/// The point of a line, or why it is none.
std::variant<Point, std::string> PointOf(std::string_view line) {
  // The frequency and level checks run in this order, so the message always names the first field
  // found wrong.
  const std::size_t separator = line.find(';');
  if (separator == std::string_view::npos) return "it is not 'MHZ;DB' (no ';').";
  const std::string_view frequency = Trimmed(line.substr(0, separator));
  const std::string_view db = Trimmed(line.substr(separator + 1));
  if (!IsFrequencyText(frequency)) {
    return "the frequency \"" + ShownArgument(frequency) + "\" is not a number of MHz.";
  }
  const std::optional<double> decibels = IsLevelText(db) ? LevelTextValue(db) : std::nullopt;
  if (!decibels) return "the correction \"" + ShownArgument(db) + "\" is not a number of dB.";
  const std::int64_t hz = sweeplib::FrequencyTextToHz(frequency);
  if (!FrequencyCovered(hz)) {
    return "the frequency " + ShownArgument(frequency) + " MHz is outside " + CoveredRangeText() +
           ".";
  }
  if (std::fabs(*decibels) > sweeplib::kMostFlatnessDb) {
    return "the correction " + ShownArgument(db) + " dB lies outside " +
           FormatDbm(-sweeplib::kMostFlatnessDb) + " to " + FormatDbm(sweeplib::kMostFlatnessDb) +
           " dB.";
  }
  return Point{hz, *decibels};
}

}  // namespace

// The flag is true only when the table holds a point, so an empty table from an absent option
// stands for no correction.
sweeplib::LevelCorrection CorrectionTable::Correction() const { return {0.0, !hz.empty(), hz, db}; }

CorrectionTable LoadCorrectionFile(const std::string &path) {
  std::ifstream file(path);
  if (!file) {
    throw CommandError("cannot read the correction file " + path + ": " + std::strerror(errno) +
                       ".");
  }
  return ReadCorrectionLines(file, path);
}

CorrectionTable ReadCorrectionLines(std::istream &file, const std::string &path) {
  CorrectionTable table;
  std::string line;
  // `number` counts every line read, skipped ones included, so messages point at the line as it
  // stands in the file.
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string_view text = Trimmed(line);
    // The test runs on the trimmed text, so "   # note" is skipped as well.
    if (text.empty() || text.starts_with('#')) continue;
    const auto point = PointOf(text);
    const std::string where = "line " + std::to_string(number) + " of " + path + ": ";
    if (const auto *problem = std::get_if<std::string>(&point))
      throw CommandError(where + *problem);
    const auto [hz, db] = std::get<Point>(point);
    // The check compares whole Hz, so "100" and "100.000" on two lines count as the same
    // frequency.
    if (std::ranges::find(table.hz, static_cast<double>(hz)) != table.hz.end()) {
      throw CommandError(where + "the frequency " + sweeplib::FormatFrequencyMhz(hz) +
                         " MHz has a correction on an earlier line.");
    }
    sweeplib::AddFlatnessPoint(table.hz, table.db, static_cast<double>(hz), db);
  }
  // End of file also stops getline; only bad() tells a real read error apart from it.
  if (file.bad()) throw CommandError("reading the correction file " + path + " failed.");
  // A file of only comments and blank lines ends here too.
  if (table.hz.empty()) {
    throw CommandError(path +
                       " holds no correction: each line is a frequency in MHz, ';' and "
                       "the dB added to the output there.");
  }
  return table;
}

CorrectionTable ReadCorrectionOption(const Arguments &arguments) {
  const std::optional<std::string> path = arguments.Value("correction");
  // An empty table, whose Correction() carries no point.
  if (!path) return {};
  return LoadCorrectionFile(*path);
}

}  // namespace varnel::cli
