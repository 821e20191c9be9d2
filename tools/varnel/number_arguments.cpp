#include "number_arguments.h"

#include <regex>
#include <string>

#include "controller/core/text_conversion.h"
#include "errors.h"

namespace varnel::cli {
namespace {

// What the window's conversions read, less what only a hand-edited field would hold (leading
// white space, trailing text, FORTRAN-style exponents): a frequency takes a decimal point or
// comma and an exponent, a level a decimal point only.
const std::regex kFrequencyText(R"([+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?)");
const std::regex kLevelText(R"([+-]?(\d+(\.\d*)?|\.\d+))");
const std::regex kWholeNumberText(R"(\d{1,10})");

void RequireForm(const std::regex& form, std::string_view what, std::string_view text,
                 std::string_view expected) {
  if (!std::regex_match(text.begin(), text.end(), form)) {
    throw UsageError(std::string(what) + " \"" + std::string(text) + "\" is not " +
                     std::string(expected) + ".");
  }
}

}  // namespace

bool FrequencyCovered(std::int64_t hz) {
  return hz >= kLowestFrequencyHz && hz < kFrequencyLimitHz;
}

std::int64_t FrequencyArgument(std::string_view what, std::string_view text) {
  RequireForm(kFrequencyText, what, text, "a frequency in MHz");
  const std::int64_t hz = quorvel::FrequencyTextToHz(text);
  if (!FrequencyCovered(hz)) {
    throw UsageError(std::string(what) + " " + std::string(text) +
                     " MHz is outside the calibrated range, 0 up to 4415 MHz.");
  }
  return hz;
}

std::int64_t FrequencyStepArgument(std::string_view what, std::string_view text) {
  RequireForm(kFrequencyText, what, text, "a frequency step in MHz");
  const std::int64_t hz = quorvel::FrequencyTextToHz(text);
  if (hz < 1) throw UsageError(std::string(what) + " must be at least 1 Hz (0.000001 MHz).");
  return hz;
}

std::int32_t LevelArgument(std::string_view what, std::string_view text) {
  RequireForm(kLevelText, what, text, "a level in dBm");
  return quorvel::AmplitudeTextToDbm(text);
}

std::int32_t LevelStepArgument(std::string_view what, std::string_view text) {
  const std::int32_t dbm = LevelArgument(what, text);
  if (dbm < 1)
    throw UsageError(std::string(what) + " must be at least 1 dBm (levels are whole dBm).");
  return dbm;
}

std::uint32_t StepTimeArgument(std::string_view text) {
  RequireForm(kWholeNumberText, "--step-ms", text, "a whole number of milliseconds");
  const std::uint64_t ms = std::stoull(std::string(text));
  if (ms > UINT32_MAX) throw UsageError("--step-ms must be at most 4294967295.");
  return static_cast<std::uint32_t>(ms);
}

}  // namespace varnel::cli
