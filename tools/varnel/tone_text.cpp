#include "tone_text.h"

#include "text_conversion.h"
#include "text_format.h"

namespace varnel::cli {

std::string FormatDbm(double value) { return sweeplib::Format("%.2f", value); }

std::string FormatDb(double value) { return sweeplib::Format("%+.2f", value); }

std::string DescribeTone(const sweeplib::LevelPrediction &prediction) {
  return sweeplib::Format("%11s MHz  %4d dBm  code %2d  predicted %7s dBm",
                          sweeplib::FormatFrequencyMhz(prediction.SentHz()).c_str(),
                          prediction.requestedDbm, prediction.code,
                          FormatDbm(prediction.predictedDbm).c_str());
}

std::string MissedLevelText(const sweeplib::LevelPrediction &prediction) {
  return sweeplib::Format(
      "no attenuator code comes within %.1f dB of %d dBm at %s MHz; the nearest "
      "predicted level is %s dBm.",
      sweeplib::kLevelToleranceDb, prediction.requestedDbm,
      sweeplib::FormatFrequencyMhz(prediction.SentHz()).c_str(),
      FormatDbm(prediction.predictedDbm).c_str());
}

}  // namespace varnel::cli
