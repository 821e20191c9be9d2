// baud_divisor.cpp - the divisor rule of baud_divisor.h.
#include "baud_divisor.h"

namespace varnel::ftdi_usb {
namespace {

// The 3 MHz clock of the header's rule; the divisor's integer part and eighths divide it.
constexpr double kBaseClockHz = 3'000'000.0;
constexpr double kFractionOfCode[8] = {0.0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875};
constexpr std::uint32_t kIntegerMask = 0x3FFF;
constexpr unsigned kCodeShift = 14;

}  // namespace

double BaudRateOfDivisor(std::uint16_t value, std::uint16_t index) {
  // wIndex bit 0 lands at bit 16, so the shift by 14 yields a three-bit code. For example, wValue
  // 0xC04E with wIndex 0 gives code 3 and integer 78, so 3 MHz / 78.125 = 38400 Bd.
  const std::uint32_t encoded = value | static_cast<std::uint32_t>(index & 1) << 16;
  const std::uint32_t integer = encoded & kIntegerMask;
  const std::uint32_t code = encoded >> kCodeShift;
  if (code == 0 && integer == 0) return kBaseClockHz;
  if (code == 0 && integer == 1) return 2'000'000.0;
  return kBaseClockHz / (integer + kFractionOfCode[code]);
}

}  // namespace varnel::ftdi_usb
