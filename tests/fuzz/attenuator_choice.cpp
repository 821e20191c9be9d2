// The attenuator choice over random calibration images and any frequency and level, NaN and
// infinities included. The code is 0 to 31, no code lies nearer to the level than the chosen one
// and no lower code as near, a level or frequency that is not a number (or an infinite level)
// gives code 0, and no read leaves the image: it lies in a heap block of exactly its size, whose
// neighbours AddressSanitizer guards.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "calibration.h"
#include "fuzz_check.h"

namespace {

using Limits = std::numeric_limits<double>;

// Input layout: frequency bytes[0..7], level bytes[8..15], how to read each from its bytes
// (byte 16: frequency in bits 0-2, level in bits 3-5), then the image (zeros past the input).
constexpr size_t kFrequencyAt = 0;
constexpr size_t kLevelAt = 8;
constexpr size_t kModesAt = 16;
constexpr size_t kImageAt = 17;

double RawDouble(const uint8_t *bytes) {
  double value = 0.0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

/// A value from eight bytes: the raw bits, a number of the instrument's range, or a special
/// value that random bits would hardly ever hit.
double Value(const uint8_t *bytes, unsigned mode, bool level) {
  switch (mode) {
    case 0:
      return RawDouble(bytes);
    case 1: {
      uint32_t whole = 0;
      std::memcpy(&whole, bytes, sizeof whole);
      return level ? static_cast<int16_t>(whole) * 0.01 : static_cast<double>(whole);
    }
    case 2:
      return Limits::quiet_NaN();
    case 3:
      return Limits::infinity();
    case 4:
      return -Limits::infinity();
    case 5:
      return -0.0;
    case 6:
      return Limits::max();
    default:
      return Limits::lowest();
  }
}

void CheckChoice(varnel::CalibrationImage image, double hz, double dbm) {
  const int code = varnel::SelectAttenuatorCode(image, hz, dbm);
  FUZZ_CHECK(code >= 0 && code < varnel::kAttenuatorCodes);
  if (std::isnan(hz) || std::isnan(dbm) || std::isinf(dbm)) FUZZ_CHECK(code == 0);
  const double offset = dbm - varnel::BaseLevelDbm(image, hz);
  const auto miss = [&](int candidate) {
    return std::fabs(offset - varnel::SectionChangeDb(image, hz, candidate));
  };
  const double chosen = miss(code);
  for (int other = 0; other < varnel::kAttenuatorCodes; ++other) {
    if (other < code) FUZZ_CHECK(chosen < miss(other));
    if (other > code) FUZZ_CHECK(!(miss(other) < chosen));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t head[kImageAt] = {};
  std::memcpy(head, data, std::min(size, kImageAt));
  const std::unique_ptr<uint8_t[]> image(new uint8_t[varnel::kCalibrationImageSize]());
  if (size > kImageAt)
    std::memcpy(image.get(), data + kImageAt,
                std::min(size - kImageAt, varnel::kCalibrationImageSize));
  const double hz = Value(head + kFrequencyAt, head[kModesAt] & 7, false);
  const double dbm = Value(head + kLevelAt, (head[kModesAt] >> 3) & 7, true);
  CheckChoice(varnel::CalibrationImage(image.get(), varnel::kCalibrationImageSize), hz, dbm);
  return 0;
}
