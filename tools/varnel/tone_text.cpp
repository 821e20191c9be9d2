/*
 * Turns a tone's LevelPrediction into printed text. Three small formatters handle levels and level
 * changes. DescribeTone builds one aligned line per tone, and MissedLevelText builds the warning
 * for a level that no code reaches. Both show the corrected level only when a correction changed
 * the level asked of the instrument.
 */
#include "tone_text.h"

#include <array>
#include <charconv>

#include "text_conversion.h"
#include "text_format.h"

namespace varnel::cli {

// Always two decimals, so -5 prints as "-5.00".
std::string FormatDbm(double value) { return sweeplib::Format("%.2f", value); }

// to_chars in fixed format with no precision gives the shortest text that reads back as the same
// double: -12.5 gives "-12.5", and -10 gives "-10".
std::string FormatLevel(double value) {
  // Fixed notation holds any double in a few hundred characters, never an exponent.
  std::array<char, 512> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return std::string(text.data(), result.ptr);
}

std::string FormatDb(double value) { return sweeplib::Format("%+.2f", value); }

namespace {

// The doubles are compared exactly, so any difference at all counts as a correction, and a tone
// asked for unchanged gets no note.
bool Corrected(const sweeplib::LevelPrediction &prediction) {
  return prediction.askedDbm != prediction.requestedDbm;
}

}  // namespace

std::string DescribeTone(const sweeplib::LevelPrediction &prediction) {
  std::string line = sweeplib::Format("%11s MHz  %4s dBm  code %2d  predicted %7s dBm",
                                      sweeplib::FormatFrequencyMhz(prediction.SentHz()).c_str(),
                                      FormatLevel(prediction.requestedDbm).c_str(), prediction.code,
                                      FormatDbm(prediction.predictedDbm).c_str());
  // The note is added after the fixed-width columns, so uncorrected lines stay aligned with
  // corrected ones.
  if (Corrected(prediction)) line += "  (corrected to " + FormatDbm(prediction.askedDbm) + " dBm)";
  return line;
}

std::string MissedLevelText(const sweeplib::LevelPrediction &prediction) {
  return sweeplib::Format(
      "no attenuator code comes within %.1f dB of %s dBm at %s MHz; the nearest "
      "predicted level is %s dBm.",
      sweeplib::kLevelToleranceDb,
      Corrected(prediction) ? (FormatDbm(prediction.askedDbm) + " (corrected)").c_str()
                            : FormatLevel(prediction.requestedDbm).c_str(),
      sweeplib::FormatFrequencyMhz(prediction.SentHz()).c_str(),
      FormatDbm(prediction.predictedDbm).c_str());
}

}  // namespace varnel::cli
