// baud_divisor.h - the FT232R's baud-rate divisor, as the chip reads it from a set-baud-rate
// request.
//
// The chip divides a 3 MHz clock by n + f: n is the 14-bit integer part (wValue bits 0-13), f one
// of eight eighths chosen by a 3-bit code (wValue bits 14-15 low, wIndex bit 0 high):
//   code  0    1    2     3      4      5      6     7
//   f     0    1/2  1/4   1/8    3/8    5/8    3/4   7/8
// Two divisors are special: 0 means 3 MBd and 1 means 2 MBd.
#pragma once

#include <cstdint>

namespace varnel::ftdi_usb {

/// The baud rate the chip runs at after a set-baud-rate request with these wValue and wIndex.
double BaudRateOfDivisor(std::uint16_t value, std::uint16_t index);

}  // namespace varnel::ftdi_usb
