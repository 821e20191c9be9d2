// The chip model's reading of baud-rate divisors, against the FT232R's published examples: the
// open-sequence test trusts it to tell which rate the backend asked for.
#include "baud_divisor.h"

#include <gtest/gtest.h>

namespace varnel::ftdi_usb {
namespace {

struct DivisorCase {
  std::uint16_t value;
  std::uint16_t index;
  double baudRate;
};

TEST(BaudDivisor, ThreeMegahertzOverIntegerPlusEighths) {
  const DivisorCase cases[] = {
      {0x0000, 0, 3'000'000.0},    // divisor 0: 3 MBd
      {0x0001, 0, 2'000'000.0},    // divisor 1: 2 MBd
      {0x0078, 0, 25'000.0},       // 120
      {0x4138, 0, 9'600.0},        // 312 + 1/2
      {0x8003, 0, 3e6 / 3.25},     // 3 + 1/4 (921600 nominal)
      {0xC04E, 0, 38'400.0},       // 78 + 1/8
      {0x000A, 1, 3e6 / 10.375},   // 10 + 3/8: the top code bit in wIndex
      {0x4002, 1, 3e6 / 2.625},    // 2 + 5/8
      {0x8002, 1, 3e6 / 2.75},     // 2 + 3/4
      {0xC271, 1, 3e6 / 625.875},  // 625 + 7/8
      {0x3FFF, 0, 3e6 / 16383.0},  // the largest integer part
  };
  for (const DivisorCase &c : cases) {
    EXPECT_DOUBLE_EQ(BaudRateOfDivisor(c.value, c.index), c.baudRate)
        << std::hex << "wValue 0x" << c.value << " wIndex 0x" << c.index;
  }
}

}  // namespace
}  // namespace varnel::ftdi_usb
