// The backend when the chip misbehaves on the emulated bus: a control request that stalls, bulk
// transfers that never end, and the device leaving the bus while a read waits. Every call ends
// with a D2XX status, no later than its timeout.
#include <chrono>
#include <thread>

#include "emulated_bus.h"

namespace varnel::ftdi_usb {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using UsbFaults = EmulatedBus;

// Round trip of one read command; \returns the status of the read.
FT_STATUS ReadAnswer(const DriverLibrary &driver, FT_HANDLE handle, std::uint16_t address,
                     DWORD &received) {
  std::vector<std::uint8_t> frame = ReadFrame(address);
  DWORD written = 0;
  const FT_STATUS status =
      driver.Write(handle, frame.data(), static_cast<DWORD>(frame.size()), &written);
  if (status != FT_OK) return status;
  std::uint8_t answer[4];
  return driver.Read(handle, answer, 4, &received);
}

struct StallCase {
  const char *name;
  std::uint8_t requestType;
  std::uint8_t request;
  FT_STATUS open;      // FT_Open
  FT_STATUS latency;   // FT_SetLatencyTimer, when the open succeeded
  const char *serial;  // as listed
};

class StalledRequest : public EmulatedBus, public testing::WithParamInterface<StallCase> {};

TEST_P(StalledRequest, FailsTheCallThatSentItAndNothingElse) {
  const StallCase &c = GetParam();
  FtdiChip &chip = PlugChip();
  chip.SetFaults({.stalledRequests = {{c.requestType, c.request}}});

  DWORD count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 1u) << "a device whose strings cannot be read is still listed";
  DeviceDetail detail;
  ASSERT_EQ(driver.Detail(0, detail), FT_OK);
  EXPECT_STREQ(detail.serial, c.serial);

  FT_HANDLE handle = nullptr;
  ASSERT_EQ(driver.Open(0, &handle), c.open);
  if (c.open != FT_OK) {
    EXPECT_EQ(handle, nullptr);
    return;
  }
  EXPECT_EQ(driver.SetBaudRate(handle, 25000), FT_OK);
  EXPECT_EQ(driver.SetLatencyTimer(handle, 2), c.latency);
  DWORD received = 0;
  EXPECT_EQ(ReadAnswer(driver, handle, 0, received), FT_OK) << "the link survives the stall";
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(
    ControlRequests, StalledRequest,
    testing::Values(StallCase{"reset", 0x40, 0x00, FT_DEVICE_NOT_OPENED, FT_OK, kSerial},
                    StallCase{"baud_rate", 0x40, 0x03, FT_DEVICE_NOT_OPENED, FT_OK, kSerial},
                    StallCase{"latency_timer", 0x40, 0x09, FT_OK, FT_IO_ERROR, kSerial},
                    StallCase{"string_descriptor", 0x80, 0x06, FT_OK, FT_OK, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Both timeouts are set above libftdi1's default of 5000 ms, so that a transfer lasting at least
// as long shows that the backend's values, not the default, bounded it.
TEST_F(UsbFaults, TimeoutsSetOnTheHandleBoundTransfersTheChipNeverEnds) {
  constexpr DWORD kTimeoutMs = 5200;
  FtdiChip &chip = PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  const std::size_t requests = chip.VendorRequests().size();
  ASSERT_EQ(driver.SetTimeouts(handle, kTimeoutMs, kTimeoutMs), FT_OK);
  EXPECT_EQ(chip.VendorRequests().size(), requests) << "timeouts are the host's, not the chip's";

  chip.SetFaults({.silentBulkIn = true});
  WriteAll(handle, ReadFrame(0));
  std::uint8_t answer[4] = {};
  DWORD received = 99;
  Clock::time_point start = Clock::now();
  EXPECT_NE(driver.Read(handle, answer, 4, &received), FT_OK);
  EXPECT_GE(Clock::now() - start, milliseconds(kTimeoutMs)) << "read";
  EXPECT_EQ(received, 0u);

  chip.SetFaults({.silentBulkOut = true});
  std::vector<std::uint8_t> frame = ReadFrame(4);
  DWORD written = 99;
  start = Clock::now();
  EXPECT_NE(driver.Write(handle, frame.data(), static_cast<DWORD>(frame.size()), &written), FT_OK);
  EXPECT_GE(Clock::now() - start, milliseconds(kTimeoutMs)) << "write";
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

TEST_F(UsbFaults, LinkWorksAgainOnceBulkInAnswersAfterATimeout) {
  FtdiChip &chip = PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  ASSERT_EQ(driver.SetTimeouts(handle, 300, 300), FT_OK);
  chip.SetFaults({.silentBulkIn = true});
  DWORD received = 99;
  EXPECT_NE(ReadAnswer(driver, handle, 0, received), FT_OK);
  EXPECT_EQ(received, 0u);

  chip.SetFaults({});
  std::uint8_t answer[8] = {};
  ASSERT_EQ(driver.Read(handle, answer, 8, &received), FT_OK) << "the unread answer comes now";
  ASSERT_EQ(received, 4u);
  const sim::CalibrationMemory memory = PatternMemory();
  EXPECT_TRUE(std::equal(answer, answer + 4, memory.begin()));
  EXPECT_EQ(ReadAnswer(driver, handle, 12, received), FT_OK);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

// The instrument never answers, so a read that is not interrupted ends at its timeout with FT_OK
// and no bytes; unplugged while it waits, it ends with an error instead.
TEST_F(UsbFaults, UnplugWhileAReadWaitsFailsTheReadAndEveryLaterTransfer) {
  FtdiChip &chip = PlugChip(kSerial, Silent());
  FT_HANDLE handle = OpenLikeTheLibrary();
  WriteAll(handle, ReadFrame(0));

  std::thread unplug([&] {
    std::this_thread::sleep_for(milliseconds(200));
    testbed.Unplug(chip);
  });
  std::uint8_t answer[4] = {};
  DWORD received = 99;
  const FT_STATUS read = driver.Read(handle, answer, 4, &received);
  unplug.join();
  EXPECT_EQ(read, FT_IO_ERROR);
  EXPECT_EQ(received, 0u);

  std::vector<std::uint8_t> frame = ReadFrame(4);
  DWORD written = 99;
  EXPECT_EQ(driver.Write(handle, frame.data(), static_cast<DWORD>(frame.size()), &written),
            FT_IO_ERROR);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(driver.Close(handle), FT_OK);
  DWORD count = 99;
  EXPECT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace varnel::ftdi_usb
