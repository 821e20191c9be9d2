// Field texts of any bytes through the window's conversions. Each result is what the C library's
// strtod / strtoull read from the same text (with the project's own rules laid over them: ',' as
// the point of a frequency, d and D as exponent letters, no hexadecimal, infinity or NaN), cut
// toward zero and saturated at its type's limits; the '%u' read looks at 63 characters at most.
// The texts the window writes read back as the numbers they were made from.
#include "text_conversion.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace {

// The C library's white space in the "C" locale.
constexpr const char *kWhiteSpace = " \t\n\v\f\r";

/// The text as strtod should read it: exponent letters d and D become e, a comma the point when
/// `commaIsPoint`, and letters that would start hexadecimal, infinity or NaN stop the number.
std::string ForStrtod(std::string_view text, bool commaIsPoint) {
  std::string copy(text);
  for (char &c : copy) {
    if (c == 'd' || c == 'D') c = 'e';
    if (commaIsPoint && c == ',') c = '.';
    if (std::strchr("xXiInNpP", c) != nullptr && c != '\0') c = '#';
  }
  return copy;
}

template <typename Int>
Int TruncateSaturating(double value) {
  constexpr double kLimit = -static_cast<double>(std::numeric_limits<Int>::min());  // 2^(bits-1)
  if (value >= kLimit) return std::numeric_limits<Int>::max();
  if (value <= -kLimit - 1.0) return std::numeric_limits<Int>::min();
  return static_cast<Int>(std::trunc(value));
}

std::optional<uint32_t> ExpectedUnsigned(std::string_view text) {
  const std::string field(text.substr(0, 63));
  const char *begin = field.c_str();
  char *end = nullptr;
  errno = 0;
  const unsigned long long read = std::strtoull(begin, &end, 10);
  if (end == begin) return std::nullopt;
  if (errno == ERANGE) return std::numeric_limits<uint32_t>::max();
  const bool negative = begin[std::strspn(begin, kWhiteSpace)] == '-';
  const unsigned long long magnitude = negative ? 0ull - read : read;
  if (magnitude > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  const auto low = static_cast<uint32_t>(magnitude);
  return negative ? 0u - low : low;
}

void CheckTextReads(std::string_view text) {
  const double mhz = std::strtod(ForStrtod(text, true).c_str(), nullptr);
  FUZZ_CHECK(sweeplib::FrequencyTextToHz(text) == TruncateSaturating<int64_t>(mhz * 1e6));
  const double dbm = std::strtod(ForStrtod(text, false).c_str(), nullptr);
  FUZZ_CHECK(sweeplib::AmplitudeTextToDbm(text) == TruncateSaturating<int32_t>(dbm));
  FUZZ_CHECK(sweeplib::ReadUnsignedText(text) == ExpectedUnsigned(text));
}

/// The window's texts of numbers made from the input's first eight bytes.
void CheckWrittenTextsReadBack(const uint8_t *data, size_t size) {
  int64_t hz = 0;
  if (size < sizeof hz) return;
  std::memcpy(&hz, data, sizeof hz);
  const auto step = static_cast<uint32_t>(hz);
  FUZZ_CHECK(sweeplib::ReadUnsignedText(sweeplib::FormatUnsigned(step)) == step);
  const auto dbm = static_cast<int32_t>(hz);
  FUZZ_CHECK(sweeplib::AmplitudeTextToDbm(sweeplib::FormatAmplitudeDbm(dbm)) == dbm);
  // Six decimals of MHz hold every Hz, but past 2^53 Hz the division and the product round.
  const std::string mhz = sweeplib::FormatFrequencyMhz(hz);
  const __int128 miss = static_cast<__int128>(sweeplib::FrequencyTextToHz(mhz)) - hz;
  FUZZ_CHECK((miss < 0 ? -miss : miss) <=
             2 + (hz < 0 ? -static_cast<__int128>(hz) : hz) / (1ll << 50));
  FUZZ_CHECK(mhz.size() >= 2 && mhz.find('.') == mhz.size() - 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckTextReads(std::string_view(reinterpret_cast<const char *>(data), size));
  CheckWrittenTextsReadBack(data, size);
  return 0;
}
