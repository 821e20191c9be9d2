#include "tone_text.h"

#include "text_conversion.h"
#include "text_format.h"

namespace varnel::cli {

std::string FormatDbm(double value) { return sweeplib::Format("%.2f", value); }

std::string FormatDb(double value) { return sweeplib::Format("%+.2f", value); }

namespace {

bool Corrected(const sweeplib::LevelPrediction &prediction) {
  return prediction.askedDbm != prediction.requestedDbm;
}

}  // namespace

std::string DescribeTone(const sweeplib::LevelPrediction &prediction) {
  std::string line = sweeplib::Format("%11s MHz  %4d dBm  code %2d  predicted %7s dBm",
                                      sweeplib::FormatFrequencyMhz(prediction.SentHz()).c_str(),
                                      prediction.requestedDbm, prediction.code,
                                      FormatDbm(prediction.predictedDbm).c_str());
  if (Corrected(prediction)) line += "  (corrected to " + FormatDbm(prediction.askedDbm) + " dBm)";
  return line;
}

std::string MissedLevelText(const sweeplib::LevelPrediction &prediction) {
  return sweeplib::Format(
      "no attenuator code comes within %.1f dB of %s dBm at %s MHz; the nearest "
      "predicted level is %s dBm.",
      sweeplib::kLevelToleranceDb,
      Corrected(prediction) ? (FormatDbm(prediction.askedDbm) + " (corrected)").c_str()
                            : std::to_string(prediction.requestedDbm).c_str(),
      sweeplib::FormatFrequencyMhz(prediction.SentHz()).c_str(),
      FormatDbm(prediction.predictedDbm).c_str());
}

}  // namespace varnel::cli
