#include "text_conversion.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace sweeplib {
namespace {

// The C library's white space in the "C" locale.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// Besides e and E, d and D introduce an exponent, as in FORTRAN-style numbers.
constexpr std::string_view kExponentLetters = "eEdD";
// What "%u" looks at of a field.
constexpr size_t kUnsignedReadWidth = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipWhiteSpace(std::string_view text, size_t at) {
  const size_t found = text.find_first_not_of(kWhiteSpace, at);
  return found == std::string_view::npos ? text.size() : found;
}

size_t SkipDigits(std::string_view text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// Reads an optional sign at `at`; true for a minus.
bool ReadSign(std::string_view text, size_t &at) {
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) return text[at++] == '-';
  return false;
}

// The parts of the decimal number at the start of a text.
struct DecimalText {
  bool negative = false;
  std::string_view mantissa;  // digits with at most one '.', at least one digit
  bool exponentNegative = false;
  std::string_view exponentDigits;  // empty when there is no exponent
};

// Finds the number the way strtod does for decimal text, with d and D as exponent letters too.
std::optional<DecimalText> ScanDecimal(std::string_view text) {
  DecimalText number;
  size_t at = SkipWhiteSpace(text, 0);
  number.negative = ReadSign(text, at);
  const size_t mantissaBegin = at;
  size_t digits = SkipDigits(text, at) - at;
  at += digits;
  if (at < text.size() && text[at] == '.') {
    const size_t fractionEnd = SkipDigits(text, at + 1);
    digits += fractionEnd - (at + 1);
    at = fractionEnd;
  }
  if (digits == 0) return std::nullopt;
  number.mantissa = text.substr(mantissaBegin, at - mantissaBegin);
  if (at < text.size() && kExponentLetters.find(text[at]) != std::string_view::npos) {
    size_t exponentAt = at + 1;
    const bool exponentNegative = ReadSign(text, exponentAt);
    const size_t exponentEnd = SkipDigits(text, exponentAt);
    // A letter without digits after it is not part of the number.
    if (exponentEnd > exponentAt) {
      number.exponentNegative = exponentNegative;
      number.exponentDigits = text.substr(exponentAt, exponentEnd - exponentAt);
    }
  }
  return number;
}

// Power of ten of the number's leading digit plus one, saturated far beyond any double's range;
// only its sign is used, to tell an overflow from an underflow.
int64_t DecimalMagnitude(const DecimalText &number) {
  constexpr int64_t kFarOut = int64_t{1} << 50;
  int64_t exponent = 0;
  for (char c : number.exponentDigits) exponent = std::min(kFarOut, exponent * 10 + (c - '0'));
  if (number.exponentNegative) exponent = -exponent;
  const std::string_view mantissa = number.mantissa;
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t firstNonZero = mantissa.find_first_not_of("0.");
  if (firstNonZero == std::string_view::npos) return 0;
  if (firstNonZero < point) return exponent + static_cast<int64_t>(point - firstNonZero);
  return exponent - static_cast<int64_t>(firstNonZero - point - 1);
}

double ToDouble(const DecimalText &number) {
  // std::from_chars is exact and ignores the C locale, but knows only 'e' and no '+' sign.
  std::string normalized(number.mantissa);
  if (!number.exponentDigits.empty()) {
    normalized += number.exponentNegative ? "e-" : "e";
    normalized += number.exponentDigits;
  }
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
  if (error == std::errc::result_out_of_range) {
    value = DecimalMagnitude(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return number.negative ? -value : value;
}

double ReadDecimal(std::string_view text) {
  const std::optional<DecimalText> number = ScanDecimal(text);
  return number ? ToDouble(*number) : 0.0;
}

// Truncates toward zero; values beyond the type's range (infinities included) give its limits.
template <typename Int>
Int TruncateSaturating(double value) {
  // -min is a power of two, so it and the bounds below are exact doubles.
  constexpr double kUpper = -static_cast<double>(std::numeric_limits<Int>::min());
  if (value >= kUpper) return std::numeric_limits<Int>::max();
  if (value <= -kUpper - 1.0) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

std::string PadLeft(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

int64_t FrequencyTextToHz(std::string_view text) {
  std::string copy(text);
  for (char &c : copy) {
    if (c == ',') c = '.';
  }
  return TruncateSaturating<int64_t>(ReadDecimal(copy) * 1000000.0);
}

int32_t AmplitudeTextToDbm(std::string_view text) {
  return TruncateSaturating<int32_t>(ReadDecimal(text));
}

std::optional<uint32_t> ReadUnsignedText(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kUnsignedReadWidth));
  size_t at = SkipWhiteSpace(text, 0);
  const bool negative = ReadSign(text, at);
  const size_t end = SkipDigits(text, at);
  if (end == at) return std::nullopt;
  // A number beyond 32 bits saturates (whatever its sign), as strtoul does for its type.
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  uint64_t value = 0;
  for (; at < end; ++at) value = std::min(kMax + 1, value * 10 + (text[at] - '0'));
  if (value > kMax) return static_cast<uint32_t>(kMax);
  const auto magnitude = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

std::string FormatUnsigned(uint32_t value) {
  char buffer[16];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::string FormatFrequencyMhz(int64_t hz) {
  // Up to 13 integer digits, a sign, a point and six decimals.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(hz) / 1000000.0,
                    std::chars_format::fixed, 6);
  return PadLeft(std::string(buffer, end), 2);
}

std::string FormatAmplitudeDbm(int32_t dbm) {
  char buffer[16];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, dbm);
  return PadLeft(std::string(buffer, end), 2);
}

}  // namespace sweeplib
