// The libftdi1 driver on a machine without FTDI devices (or without a USB bus at all): every
// call fails cleanly with a D2XX status and leaves no handle behind.
#include <gtest/gtest.h>

#include "driver_library.h"

namespace {

class FtdiWithoutDevices : public testing::Test {
 protected:
  void SetUp() override {
    DWORD count = 0;
    listStatus = driver.CreateDeviceInfoList(&count);
    if (listStatus == FT_OK && count > 0) GTEST_SKIP() << "an FTDI device is attached";
  }

  DriverLibrary driver{VARNEL_FTDI_LIBRARY};
  FT_STATUS listStatus = FT_OK;
};

TEST_F(FtdiWithoutDevices, ListingFindsNothingAndDetailsAreNotFound) {
  DWORD count = 99;
  const FT_STATUS status = driver.CreateDeviceInfoList(&count);
  EXPECT_TRUE(status != FT_OK || count == 0) << "status " << status << ", " << count << " devices";
  DeviceDetail detail;
  EXPECT_EQ(driver.Detail(0, detail), FT_DEVICE_NOT_FOUND);
}

TEST_F(FtdiWithoutDevices, OpenFailsAndLeavesNoHandle) {
  for (int deviceNumber : {0, 1, -1}) {
    SCOPED_TRACE(deviceNumber);
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
    EXPECT_NE(driver.Open(deviceNumber, &handle), FT_OK);
    EXPECT_EQ(handle, nullptr);
  }
}

TEST_F(FtdiWithoutDevices, TheLibrarysOpenSequenceFailsAtEveryStep) {
  // What libvarnel.so does when it is loaded and initialised, then reads and closes.
  DWORD count = 0;
  driver.CreateDeviceInfoList(&count);
  DeviceDetail detail;
  driver.Detail(0, detail);
  FT_HANDLE handle = nullptr;
  EXPECT_NE(driver.Open(0, &handle), FT_OK);
  EXPECT_NE(driver.SetBaudRate(handle, 25000), FT_OK);
  EXPECT_NE(driver.SetTimeouts(handle, 5000, 5000), FT_OK);
  EXPECT_NE(driver.SetLatencyTimer(handle, 2), FT_OK);
  std::uint8_t frame[] = {0x45, 0xFF, 0x01, 0x00, 0x00, 0xC0};
  DWORD written = 0;
  EXPECT_NE(driver.Write(handle, frame, sizeof frame, &written), FT_OK);
  std::uint8_t answer[4] = {1, 2, 3, 4};
  DWORD received = 0;
  EXPECT_NE(driver.Read(handle, answer, 4, &received), FT_OK);
  EXPECT_EQ(answer[0], 1) << "a failed read leaves the destination alone";
  EXPECT_NE(driver.Close(handle), FT_OK);
}

}  // namespace
