// emulated_bus.h - the fixture of the backend's tests on the emulated bus: a umockdev testbed,
// our libftdi1 backend loaded as libvarnel.so loads it, and the library's way of opening the link.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver_library.h"
#include "usb_testbed.h"

namespace varnel::ftdi_usb {

inline constexpr char kSerial[] = "VRN00001";
inline constexpr char kDescription[] = "Varnel RF source";

/// 4096 bytes that differ from their neighbours and from the chip's status bytes, so that a
/// byte lost, repeated or let through from a packet header shows.
sim::CalibrationMemory PatternMemory();

/// The frame of the read command for `address`, as the library encodes it.
std::vector<std::uint8_t> ReadFrame(std::uint16_t address);

class EmulatedBus : public testing::Test {
 protected:
  void SetUp() override;

  /// Plugs in a chip with PatternMemory() behind it.
  FtdiChip &PlugChip(const std::string &serial = kSerial, sim::SimSettings instrument = Pattern());

  /// FT_Open of device `index`, then the settings libvarnel.so makes: 25000 Bd, read and write
  /// timeouts 5000 ms, latency 2 ms. Fails the test when any of them fails.
  FT_HANDLE OpenLikeTheLibrary(int index = 0);

  /// FT_Write of all `bytes`; fails the test unless all went out.
  void WriteAll(FT_HANDLE handle, std::vector<std::uint8_t> bytes);

  /// PatternMemory() behind the chip.
  static sim::SimSettings Pattern();
  /// PatternMemory() behind the chip, and an instrument that never answers.
  static sim::SimSettings Silent();

  UsbTestbed testbed;
  DriverLibrary driver{VARNEL_FTDI_LIBRARY};
};

}  // namespace varnel::ftdi_usb
