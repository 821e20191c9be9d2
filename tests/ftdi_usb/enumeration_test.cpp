// Listing and opening through the backend, libftdi1 and libusb on the emulated bus: what
// FT_CreateDeviceInfoList and FT_GetDeviceInfoDetail report, and the vendor requests with which
// the open sequence of libvarnel.so reaches the chip.
#include <algorithm>
#include <map>
#include <set>

#include "emulated_bus.h"
#include "frame.h"

namespace varnel::ftdi_usb {
namespace {

constexpr DWORD kFt232rType = 5;
constexpr DWORD kDeviceId = 0x04036001;

using Enumeration = EmulatedBus;

TEST_F(Enumeration, NothingPluggedListsNoDeviceAndOpensNone) {
  ExpectNoDeviceListedOrOpened(driver);
}

TEST_F(Enumeration, EachPluggedChipIsListedWithItsSerialAndDescription) {
  PlugChip("VRN00001");
  PlugChip("VRN00002");
  DWORD count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  std::set<std::string> serials;
  std::set<DWORD> locations;
  for (DWORD index = 0; index < count; ++index) {
    DeviceDetail detail;
    ASSERT_EQ(driver.Detail(index, detail), FT_OK) << "device " << index;
    serials.insert(detail.serial);
    locations.insert(detail.location);
    EXPECT_STREQ(detail.description, kDescription);
    EXPECT_EQ(detail.type, kFt232rType);
    EXPECT_EQ(detail.id, kDeviceId);
  }
  EXPECT_EQ(serials, (std::set<std::string>{"VRN00001", "VRN00002"}));
  EXPECT_EQ(locations, (std::set<DWORD>{0x0102, 0x0103})) << "bus 1, addresses 2 and 3";
}

TEST_F(Enumeration, AnUnpluggedChipLeavesTheList) {
  FtdiChip &first = PlugChip("VRN00001");
  PlugChip("VRN00002");
  testbed.Unplug(first);
  DWORD count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 1u);
  DeviceDetail detail;
  ASSERT_EQ(driver.Detail(0, detail), FT_OK);
  EXPECT_STREQ(detail.serial, "VRN00002");
}

TEST_F(Enumeration, OpenSequenceReachesTheChipAsFtdiVendorRequests) {
  FtdiChip &chip = PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  // libftdi1 resets the chip and sets 9600 Bd when it opens it; then come the library's own
  // settings. The timeouts stay with the host: nothing goes to the chip for them.
  const std::vector<SetupPacket> expected = {
      {.requestType = 0x40, .request = 0x00, .value = 0x0000, .index = 1, .length = 0},
      {.requestType = 0x40, .request = 0x03, .value = 0x4138, .index = 0, .length = 0},
      {.requestType = 0x40, .request = 0x03, .value = 0x0078, .index = 0, .length = 0},
      {.requestType = 0x40, .request = 0x09, .value = 0x0002, .index = 1, .length = 0},
  };
  const std::vector<SetupPacket> requests = chip.VendorRequests();
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests[i], expected[i])
        << "request " << i << ": bRequest " << int{requests[i].request} << " wValue 0x" << std::hex
        << requests[i].value << " wIndex 0x" << requests[i].index;
  }
  const ChipSettings settings = chip.Settings();
  EXPECT_DOUBLE_EQ(settings.baudRate, 25000.0) << "3 MHz / 120";
  EXPECT_EQ(settings.latencyMs, 2);
  EXPECT_EQ(settings.flowControl, 0) << "flow control left off";
  EXPECT_EQ(settings.lineProperties, 8) << "8 data bits, no parity, 1 stop bit left as they are";
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

TEST_F(Enumeration, OpenResetEmptiesWhatAnEarlierSessionLeftInTheChip) {
  FtdiChip &chip = PlugChip();
  FT_HANDLE first = OpenLikeTheLibrary();
  WriteAll(first, ReadFrame(0));  // answered, never read
  ASSERT_EQ(driver.Close(first), FT_OK);

  FT_HANDLE second = OpenLikeTheLibrary();
  WriteAll(second, ReadFrame(8));
  std::uint8_t answer[4] = {};
  DWORD received = 0;
  ASSERT_EQ(driver.Read(second, answer, 4, &received), FT_OK);
  ASSERT_EQ(received, 4u);
  const sim::CalibrationMemory memory = PatternMemory();
  EXPECT_TRUE(std::equal(answer, answer + 4, memory.begin() + 8))
      << "the answer to the earlier session's read came first";
  EXPECT_EQ(driver.Close(second), FT_OK);
  EXPECT_EQ(chip.Instrument().framesTaken, 2u);
}

// libusb promises no order: after a replug, two looks in a row have listed the same two devices
// in opposite orders. So FT_Open's index names the device the last list gave there, never one
// that took its place, which would be another instrument.
TEST_F(Enumeration, AnIndexOpensTheDeviceTheLastListGaveThereOrNone) {
  std::map<std::string, FtdiChip *> chips{{"VRN00001", &PlugChip("VRN00001")},
                                          {"VRN00002", &PlugChip("VRN00002")}};
  DWORD count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  DeviceDetail first;
  DeviceDetail second;
  ASSERT_EQ(driver.Detail(0, first), FT_OK);
  ASSERT_EQ(driver.Detail(1, second), FT_OK);
  FtdiChip &stays = *chips.at(second.serial);
  testbed.Unplug(*chips.at(first.serial));
  const std::size_t before = stays.VendorRequests().size();

  FT_HANDLE handle = nullptr;
  EXPECT_EQ(driver.Open(0, &handle), FT_DEVICE_NOT_FOUND) << "device 0 of the list is gone";
  EXPECT_EQ(stays.VendorRequests().size(), before) << "device 0 opened the chip listed as 1";
  ASSERT_EQ(driver.Open(1, &handle), FT_OK);
  EXPECT_GT(stays.VendorRequests().size(), before) << "device 1 did not open the chip listed there";
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

}  // namespace
}  // namespace varnel::ftdi_usb
