/*
 * Builds the texts that responses and messages give frequencies, tones and level spans in.
 */
#include "device_values.h"

#include <cmath>

namespace varnel::serve {

// kHzPerStep is a double, so the product is taken in double and a large step count cannot wrap in
// 32 bits.
std::string HzText(std::uint32_t tenHzSteps) { return scpi::FormatWhole(tenHzSteps * kHzPerStep); }

std::string ToneText(std::uint32_t tenHzSteps, double dbm) {
  return HzText(tenHzSteps) + " Hz at " + scpi::FormatNumber(dbm) + " dBm";
}

std::string LevelSpanText(std::pair<double, double> span) {
  return scpi::FormatNumber(span.first) + " to " + scpi::FormatNumber(span.second) + " dBm";
}

}  // namespace varnel::serve
