// Several chips driven from threads of one process, as a server with several instruments drives
// them: a read that waits on one chip holds up nothing on another, and a close that meets a call
// on the same handle waits for it instead of pulling the device from under it.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "emulated_bus.h"
#include "hex_text.h"

namespace varnel::ftdi_usb {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using DevicesInOneProcess = EmulatedBus;

// An FT_Read of four bytes on a thread of its own. Nothing was asked of the instrument, so it
// lasts the handle's whole read timeout.
class ReadOnItsOwnThread {
 public:
  ReadOnItsOwnThread(DriverLibrary &driver, FT_HANDLE handle)
      : thread_([this, &driver, handle] {
          status_ = driver.Read(handle, answer_, sizeof answer_, &received_);
          done_ = true;
        }) {}
  ~ReadOnItsOwnThread() {
    if (thread_.joinable()) thread_.join();
  }

  bool Done() const { return done_; }

  /// Waits for the read to end. \returns its status; `received` takes its count of bytes.
  FT_STATUS Finish(DWORD &received) {
    thread_.join();
    received = received_;
    return status_;
  }

  /// Waits until `chip` completed an IN transfer past `before`, or the read ended.
  /// \returns whether the read was still in the driver once the chip was asked.
  bool ReachedTheChip(const FtdiChip &chip, std::size_t before) const {
    while (chip.InTransfers() == before && !Done()) std::this_thread::sleep_for(1ms);
    return !Done();
  }

 private:
  std::uint8_t answer_[4] = {};
  DWORD received_ = 99;
  FT_STATUS status_ = FT_OTHER_ERROR;
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: it starts once the fields above exist
};

TEST_F(DevicesInOneProcess, AReadWaitingOnOneChipHoldsUpNoWriteOnAnother) {
  std::map<std::string, FtdiChip *> chips{{"VRN00001", &PlugChip("VRN00001")},
                                          {"VRN00002", &PlugChip("VRN00002")}};
  DWORD count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  DeviceDetail first;
  ASSERT_EQ(driver.Detail(0, first), FT_OK);
  FtdiChip &reading = *chips.at(first.serial);
  chips.erase(first.serial);
  FtdiChip &writing = *chips.begin()->second;
  FT_HANDLE readHandle = OpenLikeTheLibrary(0);
  FT_HANDLE writeHandle = OpenLikeTheLibrary(1);
  ASSERT_EQ(driver.SetTimeouts(readHandle, 3000, 3000), FT_OK);

  const std::size_t before = reading.InTransfers();
  ReadOnItsOwnThread read(driver, readHandle);
  ASSERT_TRUE(read.ReachedTheChip(reading, before)) << "the read ended before it reached the chip";
  WriteAll(writeHandle, Bytes("41 15 C0"));
  EXPECT_FALSE(read.Done()) << "the write on one chip waited for the read on the other";
  EXPECT_EQ(writing.Instrument().attenuatorCode, 0x15);

  DWORD received = 99;
  EXPECT_EQ(read.Finish(received), FT_OK);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(reading.Instrument().framesTaken, 0u) << "the write went to the wrong chip";
  EXPECT_EQ(driver.Close(readHandle), FT_OK);
  EXPECT_EQ(driver.Close(writeHandle), FT_OK);
}

TEST_F(DevicesInOneProcess, ACloseDuringAReadOnTheSameHandleWaitsForItThenTheHandleIsDead) {
  FtdiChip &chip = PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  ASSERT_EQ(driver.SetTimeouts(handle, 1000, 1000), FT_OK);

  const std::size_t before = chip.InTransfers();
  const Clock::time_point readStarted = Clock::now();
  ReadOnItsOwnThread read(driver, handle);
  ASSERT_TRUE(read.ReachedTheChip(chip, before)) << "the read ended before it reached the chip";
  EXPECT_EQ(driver.Close(handle), FT_OK);
  EXPECT_GE(Clock::now() - readStarted, 1000ms) << "the close did not wait for the read";

  // A read cut short by the close would fail with FT_IO_ERROR, or worse.
  DWORD received = 99;
  EXPECT_EQ(read.Finish(received), FT_OK);
  EXPECT_EQ(received, 0u);
  std::uint8_t byte = 0xC0;
  DWORD written = 0;
  EXPECT_EQ(driver.Write(handle, &byte, 1, &written), FT_INVALID_HANDLE);
  EXPECT_EQ(driver.Close(handle), FT_INVALID_HANDLE);
}

}  // namespace
}  // namespace varnel::ftdi_usb
