// emulated_bus.cpp - the fixture of emulated_bus.h.
#include "emulated_bus.h"

#include <array>

#include "frame.h"

namespace varnel::ftdi_usb {
namespace {

// The fixed head of a read-calibration command; ReadFrame appends the two address bytes to it, low
// byte first.
constexpr std::uint8_t kReadCalibration[] = {0x45, 0xFF, 0x01};

}  // namespace

sim::CalibrationMemory PatternMemory() {
  sim::CalibrationMemory memory{};
  for (std::size_t i = 0; i < memory.size(); ++i) {
    // The modulus 0x70 keeps every byte between 0x80 and 0xEF, and the i / 256 term shifts each
    // 256-byte block against the one before; byte 1, for example, is 0x80 + 7 = 0x87.
    memory[i] = static_cast<std::uint8_t>(0x80 + (i * 7 + i / 256) % 0x70);
  }
  return memory;
}

std::vector<std::uint8_t> ReadFrame(std::uint16_t address) {
  const std::array<std::uint8_t, 5> command = {
      kReadCalibration[0], kReadCalibration[1], kReadCalibration[2],
      static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)};
  std::array<std::uint8_t, kFrameBufferSize> frame{};
  // EncodeFrame fills a buffer of the largest frame size and returns how many bytes it used; only
  // those go into the returned vector.
  const std::size_t size = EncodeFrame(command, frame);
  return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size)};
}

void EmulatedBus::SetUp() {
  if (!UsbTestbed::PreloadActive()) {
    GTEST_SKIP() << "libumockdev-preload.so is not loaded (ctest preloads it; by hand run "
                    "umockdev-wrapper), so libusb would see the real bus";
  }
}

sim::SimSettings EmulatedBus::Pattern() {
  sim::SimSettings settings;
  settings.calibration = PatternMemory();
  return settings;
}

sim::SimSettings EmulatedBus::Silent() {
  sim::SimSettings settings = Pattern();
  settings.fault = {.kind = sim::FaultKind::NoAnswer, .count = 0};
  return settings;
}

FtdiChip &EmulatedBus::PlugChip(const std::string &serial, sim::SimSettings instrument) {
  return testbed.Plug({.serial = serial, .description = kDescription}, std::move(instrument));
}

FT_HANDLE EmulatedBus::OpenLikeTheLibrary(int index) {
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(driver.Open(index, &handle), FT_OK) << "device " << index;
  // Sets the handle up in this order: 25000 Bd, read and write timeouts of 5000 ms, then a 2 ms
  // latency timer; a failed step is recorded and the rest still run.
  EXPECT_EQ(driver.SetBaudRate(handle, 25000), FT_OK);
  EXPECT_EQ(driver.SetTimeouts(handle, 5000, 5000), FT_OK);
  EXPECT_EQ(driver.SetLatencyTimer(handle, 2), FT_OK);
  return handle;
}

void EmulatedBus::WriteAll(FT_HANDLE handle, std::vector<std::uint8_t> bytes) {
  DWORD written = 0;
  EXPECT_EQ(driver.Write(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written), FT_OK);
  // One Write must take the whole buffer; a partial count fails the test here.
  EXPECT_EQ(written, bytes.size());
}

}  // namespace varnel::ftdi_usb
