// Both driver libraries refuse what no driver can act on: NULL or made-up handles and NULL
// pointers, at once and without touching anything.
#include <gtest/gtest.h>

#include <functional>

#include "driver_library.h"
#include "scoped_env.h"

namespace {

// Every test runs once for each driver library; the library is loaded in the fixture's constructor
// and unloaded when the test ends.
class HandleChecks : public testing::TestWithParam<const char *> {
 protected:
  HandleChecks() : driver(GetParam()) {}
  DriverLibrary driver;
};

TEST_P(HandleChecks, NullAndMadeUpHandlesAreRefusedByEveryHandleCall) {
  int notADriverObject = 0;
  // A null handle, the address of a local int and a small integer; none of them came from FT_Open.
  const FT_HANDLE handles[] = {nullptr, &notADriverObject, reinterpret_cast<FT_HANDLE>(0x10)};
  // Only three bytes are written, and a read of four would overwrite 0xEE; the byte therefore
  // shows whether the read touched the buffer.
  std::uint8_t buffer[4] = {0x41, 0x15, 0xC0, 0xEE};
  for (FT_HANDLE handle : handles) {
    SCOPED_TRACE(testing::Message() << "handle " << handle);
    // Reset to 77 for each handle, so a write through `count` by any of the calls shows up.
    DWORD count = 77;
    EXPECT_EQ(driver.SetBaudRate(handle, 25000), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.SetTimeouts(handle, 5000, 5000), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.SetLatencyTimer(handle, 2), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.Write(handle, buffer, 3, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.Read(handle, buffer, 4, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.Close(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(count, 77u) << "nothing is written through the pointers";
    EXPECT_EQ(buffer[3], 0xEE);
  }
  // The driver did not write through a handle that points at ordinary memory.
  EXPECT_EQ(notADriverObject, 0);
}

TEST_P(HandleChecks, NullPointersAreInvalidParameters) {
  DWORD value = 0;
  char serial[D2XX_SERIAL_NUMBER_SIZE], description[D2XX_DESCRIPTION_SIZE];
  FT_HANDLE listed = nullptr;
  EXPECT_EQ(driver.CreateDeviceInfoList(nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(driver.Open(0, nullptr), FT_INVALID_PARAMETER);
  // Each of the seven pointers of FT_GetDeviceInfoDetail left out in turn.
  for (int missing = 0; missing < 7; ++missing) {
    SCOPED_TRACE(testing::Message() << "pointer " << missing << " is NULL");
    // Passes null for the argument whose position equals `missing` and the real pointer for every
    // other position.
    auto pick = [&](int i, auto *pointer) { return i == missing ? nullptr : pointer; };
    EXPECT_EQ(driver.GetDeviceInfoDetail(0, pick(0, &value), pick(1, &value), pick(2, &value),
                                         pick(3, &value), pick(4, serial), pick(5, description),
                                         pick(6, &listed)),
              FT_INVALID_PARAMETER);
  }
}

// Test names take "sim" or "ftdi" from the parameter's index, not from the library path.
INSTANTIATE_TEST_SUITE_P(Drivers, HandleChecks,
                         testing::Values(VARNEL_SIM_LIBRARY, VARNEL_FTDI_LIBRARY),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.index == 0 ? "sim" : "ftdi");
                         });

TEST(SimHandleChecks, NullBuffersOnAnOpenHandleAreInvalidParameters) {
  // VARNEL_SIM_FAULT is set to nullptr for this test, so the open below is expected to succeed and
  // the buffer checks are reached.
  ScopedEnv noFault("VARNEL_SIM_FAULT", nullptr);
  DriverLibrary driver(VARNEL_SIM_LIBRARY);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(driver.Open(0, &handle), FT_OK);
  std::uint8_t buffer[4] = {};
  DWORD count = 0;
  EXPECT_EQ(driver.Write(handle, nullptr, 3, &count), FT_INVALID_PARAMETER);
  EXPECT_EQ(driver.Write(handle, buffer, 3, nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(driver.Read(handle, nullptr, 4, &count), FT_INVALID_PARAMETER);
  EXPECT_EQ(driver.Read(handle, buffer, 4, nullptr), FT_INVALID_PARAMETER);
  // With a count of zero, a null buffer is accepted and the count is set to 0.
  EXPECT_EQ(driver.Write(handle, nullptr, 0, &count), FT_OK) << "an empty write needs no buffer";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

}  // namespace
