// sim_driver_fixture.h - the virtual instrument library loaded for one test, with its
// environment held: VARNEL_SIM_* unset unless the test sets them, and restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_library.h"
#include "hex_text.h"
#include "scoped_env.h"

// Loads the instrument with the environment a test asks for: VARNEL_SIM_* unset unless given.
class SimDriverTest : public testing::Test {
 protected:
  SimDriverTest() : driver(VARNEL_SIM_LIBRARY) {}

  FT_HANDLE OpenInstrument() {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(driver.Open(0, &handle), FT_OK);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  FT_STATUS Send(FT_HANDLE handle, const char *hex) {
    std::vector<std::uint8_t> frame = Bytes(hex);
    DWORD written = 12345;
    const auto size = static_cast<DWORD>(frame.size());
    const FT_STATUS status = driver.Write(handle, frame.data(), size, &written);
    // A refused handle leaves the count alone; a failed write through a good one sent nothing.
    const DWORD expected = status == FT_OK ? size : status == FT_INVALID_HANDLE ? 12345 : 0;
    EXPECT_EQ(written, expected) << hex;
    return status;
  }
  std::string Receive(FT_HANDLE handle, DWORD count, FT_STATUS expected = FT_OK) {
    std::vector<std::uint8_t> bytes(count, 0xEE);
    DWORD received = 12345;
    EXPECT_EQ(driver.Read(handle, bytes.data(), count, &received), expected);
    bytes.resize(expected == FT_OK ? received : 0);
    return Hex(bytes);
  }
  std::string BuiltInAt(std::size_t address) {
    const std::vector<std::uint8_t> image = ReadFileBytes(VARNEL_CALIBRATION_BIN);
    return Hex({image.begin() + address, image.begin() + address + 4});
  }

  ScopedEnv fault{"VARNEL_SIM_FAULT", nullptr};
  ScopedEnv calibration{"VARNEL_SIM_CALIBRATION", nullptr};
  ScopedEnv log{"VARNEL_SIM_LOG", nullptr};
  ScopedEnv serial{"VARNEL_SIM_SERIAL", nullptr};
  DriverLibrary driver;
};
