/*
 * Turns command-line words into checked numbers. Each argument reader first tests the text's form
 * with a number_text check through RequireForm, then converts it, then checks its range. Any
 * failure throws a UsageError whose message names the option and quotes the text through
 * ShownArgument. The level readers build on each other: LevelStepArgument calls
 * WholeLevelArgument, which calls LevelArgument. So a step is checked as a level, then for a
 * fraction, then against the 32-bit range, then for being at least 1. CheckedLevelDbm is for text
 * whose form was checked earlier, and it throws logic_error rather than UsageError.
 */
#include "number_arguments.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "errors.h"
#include "number_text.h"
#include "text_conversion.h"

namespace varnel::cli {
namespace {

// An argument longer than this is shown by its start and its length in a message.
constexpr std::size_t kLongestShownArgument = 40;
// Only space and tab are trimmed by CheckedLevelDbm; any other whitespace stays in the text and
// makes the conversion fail.
constexpr std::string_view kBlanks = " \t";

using TextCheck = bool (*)(std::string_view);

// The form is checked before any conversion, so the converters only ever see text of the strict
// form.
void RequireForm(TextCheck hasForm, std::string_view what, std::string_view text,
                 std::string_view expected) {
  if (!hasForm(text)) {
    throw UsageError(std::string(what) + " \"" + ShownArgument(text) + "\" is not " +
                     std::string(expected) + ".");
  }
}

}  // namespace

std::string ShownArgument(std::string_view text) {
  // A 45-character argument is shown as its first 40 characters followed by "... (45 characters)".
  if (text.size() <= kLongestShownArgument) return std::string(text);
  return std::string(text.substr(0, kLongestShownArgument)) + "... (" +
         std::to_string(text.size()) + " characters)";
}

// The "..." is always added, even to a short text, because the caller kept only part of the
// original.
std::string ShownStart(std::string_view text) {
  return std::string(text.substr(0, kLongestShownArgument)) + "...";
}

std::string CoveredRangeText() {
  constexpr std::int64_t kHzPerMhz = 1'000'000;
  // The assertion makes the division below exact, so the message states the limit without
  // rounding.
  static_assert(kFrequencyLimitHz % kHzPerMhz == 0, "the limit is written as whole MHz");
  return "the calibrated range, 0 MHz to below " + std::to_string(kFrequencyLimitHz / kHzPerMhz) +
         " MHz";
}

bool FrequencyCovered(std::int64_t hz) {
  // The range is half-open: the limit itself is refused.
  return hz >= kLowestFrequencyHz && hz < kFrequencyLimitHz;
}

std::int64_t FrequencyArgument(std::string_view what, std::string_view text) {
  RequireForm(IsFrequencyText, what, text, "a frequency in MHz");
  const std::int64_t hz = sweeplib::FrequencyTextToHz(text);
  // The range is checked on the converted Hz value, so it is the number that will actually be used
  // that is compared.
  if (!FrequencyCovered(hz)) {
    throw UsageError(std::string(what) + " " + ShownArgument(text) + " MHz is outside " +
                     CoveredRangeText() + ".");
  }
  return hz;
}

std::int64_t FrequencyStepArgument(std::string_view what, std::string_view text) {
  RequireForm(IsFrequencyText, what, text, "a frequency step in MHz");
  const std::int64_t hz = sweeplib::FrequencyTextToHz(text);
  // The form allows a sign, so zero and negative steps are refused here.
  if (hz < 1) throw UsageError(std::string(what) + " must be at least 1 Hz (0.000001 MHz).");
  return hz;
}

double LevelArgument(std::string_view what, std::string_view text) {
  RequireForm(IsLevelText, what, text, "a level in dBm");
  const std::optional<double> dbm = LevelTextValue(text);
  // An empty optional comes only from a failed from_chars, for example a value too large for a
  // double.
  if (!dbm) {
    throw UsageError(std::string(what) + " " + ShownArgument(text) +
                     " dBm has more digits than a level can be held in.");
  }
  return *dbm;
}

std::int32_t WholeLevelArgument(std::string_view what, std::string_view text) {
  const double dbm = LevelArgument(what, text);
  // A level with a fraction is refused here: "-10.0" passes, while "-10.5" is refused.
  if (dbm != std::trunc(dbm)) {
    throw UsageError(std::string(what) + " " + ShownArgument(text) +
                     " dBm is not a whole number of dBm: the amplitude sweep steps in whole dBm.");
  }
  // Both int32 limits are exact in a double, so the comparison is exact; 2147483648 is refused.
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  if (dbm < kLowest || dbm > kHighest) {
    throw UsageError(std::string(what) + " " + ShownArgument(text) + " dBm lies outside " +
                     std::to_string(std::numeric_limits<std::int32_t>::min()) + " to " +
                     std::to_string(std::numeric_limits<std::int32_t>::max()) + " dBm.");
  }
  // The range check above keeps this cast within int32.
  return static_cast<std::int32_t>(dbm);
}

std::int32_t LevelStepArgument(std::string_view what, std::string_view text) {
  const std::int32_t dbm = WholeLevelArgument(what, text);
  // The fraction and range checks come first, so "0.5" is reported as having a fraction, while "0"
  // and "-3" are reported here.
  if (dbm < 1)
    throw UsageError(std::string(what) + " " + ShownArgument(text) +
                     " dB is less than the least step, 1 dB.");
  return dbm;
}

double CheckedLevelDbm(std::string_view text) {
  // For an empty or all-blank text both finds return npos; the check on `first` catches this
  // before the substr arithmetic.
  const std::size_t first = text.find_first_not_of(kBlanks);
  const std::size_t last = text.find_last_not_of(kBlanks);
  if (first == std::string_view::npos)
    throw std::logic_error("an empty level was taken as checked");
  // value() throws bad_optional_access when the trimmed text does not convert, so callers must
  // pass text already checked as a level.
  return LevelTextValue(text.substr(first, last - first + 1)).value();
}

std::uint32_t StepTimeArgument(std::string_view text) {
  RequireForm(IsWholeNumberText, "--step-ms", text, "a whole number of milliseconds");
  std::uint32_t ms = 0;
  // The form check allows only digits, so a from_chars failure here can only mean a value above
  // 4294967295.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw UsageError("--step-ms " + ShownArgument(text) + " is too large: at most 4294967295.");
  }
  return ms;
}

}  // namespace varnel::cli
