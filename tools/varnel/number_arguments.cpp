#include "number_arguments.h"

#include <charconv>
#include <string>

#include "errors.h"
#include "number_text.h"
#include "text_conversion.h"

namespace varnel::cli {
namespace {

// An argument longer than this is shown by its start and its length in a message.
constexpr std::size_t kLongestShownArgument = 40;

using TextCheck = bool (*)(std::string_view);

void RequireForm(TextCheck hasForm, std::string_view what, std::string_view text,
                 std::string_view expected) {
  if (!hasForm(text)) {
    throw UsageError(std::string(what) + " \"" + ShownArgument(text) + "\" is not " +
                     std::string(expected) + ".");
  }
}

}  // namespace

std::string ShownArgument(std::string_view text) {
  if (text.size() <= kLongestShownArgument) return std::string(text);
  return std::string(text.substr(0, kLongestShownArgument)) + "... (" +
         std::to_string(text.size()) + " characters)";
}

std::string ShownStart(std::string_view text) {
  return std::string(text.substr(0, kLongestShownArgument)) + "...";
}

std::string CoveredRangeText() {
  constexpr std::int64_t kHzPerMhz = 1'000'000;
  static_assert(kFrequencyLimitHz % kHzPerMhz == 0, "the limit is written as whole MHz");
  return "the calibrated range, 0 MHz to below " + std::to_string(kFrequencyLimitHz / kHzPerMhz) +
         " MHz";
}

bool FrequencyCovered(std::int64_t hz) {
  return hz >= kLowestFrequencyHz && hz < kFrequencyLimitHz;
}

std::int64_t FrequencyArgument(std::string_view what, std::string_view text) {
  RequireForm(IsFrequencyText, what, text, "a frequency in MHz");
  const std::int64_t hz = sweeplib::FrequencyTextToHz(text);
  if (!FrequencyCovered(hz)) {
    throw UsageError(std::string(what) + " " + ShownArgument(text) + " MHz is outside " +
                     CoveredRangeText() + ".");
  }
  return hz;
}

std::int64_t FrequencyStepArgument(std::string_view what, std::string_view text) {
  RequireForm(IsFrequencyText, what, text, "a frequency step in MHz");
  const std::int64_t hz = sweeplib::FrequencyTextToHz(text);
  if (hz < 1) throw UsageError(std::string(what) + " must be at least 1 Hz (0.000001 MHz).");
  return hz;
}

std::int32_t LevelArgument(std::string_view what, std::string_view text) {
  RequireForm(IsLevelText, what, text, "a level in dBm");
  return sweeplib::AmplitudeTextToDbm(text);
}

std::int32_t LevelStepArgument(std::string_view what, std::string_view text) {
  const std::int32_t dbm = LevelArgument(what, text);
  if (dbm < 1)
    throw UsageError(std::string(what) + " must be at least 1 dBm (levels are whole dBm).");
  return dbm;
}

std::uint32_t StepTimeArgument(std::string_view text) {
  RequireForm(IsWholeNumberText, "--step-ms", text, "a whole number of milliseconds");
  std::uint32_t ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw UsageError("--step-ms " + ShownArgument(text) + " is too large: at most 4294967295.");
  }
  return ms;
}

}  // namespace varnel::cli
