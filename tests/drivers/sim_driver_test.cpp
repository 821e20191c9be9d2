// The virtual instrument through its nine functions, loaded as libvarnel.so loads it, with its
// environment variables: calibration file, frame log and fault modes.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "calibration_memory.h"
#include "hex_text.h"
#include "scoped_env.h"
#include "sim_driver_fixture.h"

namespace {

// The log stamps are checked against these readings, so they must come from the same monotonic
// microsecond clock; wall-clock time could go backwards.
std::int64_t NowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1'000;
}

TEST_F(SimDriverTest, ListsOneInstrumentWithItsSerialAndDescription) {
  DWORD count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 1u);
  DeviceDetail detail;
  // Every field is filled with junk first, so the checks below prove that Detail overwrites each
  // one: flags 0 and a null handle while closed, and both strings terminated inside their fields.
  detail.flags = 9;
  detail.handle = reinterpret_cast<FT_HANDLE>(0x1);
  std::memset(detail.serial, 'x', sizeof detail.serial);
  std::memset(detail.description, 'x', sizeof detail.description);
  ASSERT_EQ(driver.Detail(0, detail), FT_OK);
  EXPECT_EQ(detail.flags, 0u);
  EXPECT_EQ(detail.handle, nullptr);
  EXPECT_EQ(detail.id, 0x04036001u);
  EXPECT_LT(strnlen(detail.serial, sizeof detail.serial), sizeof detail.serial);
  EXPECT_LT(strnlen(detail.description, sizeof detail.description), sizeof detail.description);
  EXPECT_GT(std::strlen(detail.serial), 0u);

  FT_HANDLE handle = OpenInstrument();
  ASSERT_EQ(driver.Detail(0, detail), FT_OK);
  EXPECT_EQ(detail.flags, 1u) << "open";
  EXPECT_EQ(detail.handle, handle);
  EXPECT_EQ(driver.Detail(1, detail), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

// Two virtual instruments in two processes are told apart by their serial numbers, as the
// per-instrument services choose them; one too long for the driver's field never overruns it.
TEST_F(SimDriverTest, SerialNumberIsTheOneTheEnvironmentGives) {
  // Detail is called without a fresh listing, so the serial is read from the environment each
  // time. Empty counts as unset; 15 bytes plus the terminator fill the 16-byte field; 16 bytes
  // fall back to the default and a warning names the variable.
  struct Case {
    const char *variable;  // nullptr: unset
    const char *listed;
    bool warned;
  };
  const Case cases[] = {
      {nullptr, "VSIM0001", false},
      {"", "VSIM0001", false},
      {"A12B34", "A12B34", false},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", false},  // 15 bytes and the terminator: the field
      {"ABCDEFGHIJKLMNOP", "VSIM0001", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.variable == nullptr ? "unset" : c.variable);
    ScopedEnv given("VARNEL_SIM_SERIAL", c.variable);
    CapturedStderr errors;
    DeviceDetail detail;
    std::memset(detail.serial, 'x', sizeof detail.serial);
    ASSERT_EQ(driver.Detail(0, detail), FT_OK);
    EXPECT_STREQ(detail.serial, c.listed);
    EXPECT_EQ(errors.Text().find("VARNEL_SIM_SERIAL") != std::string::npos, c.warned)
        << errors.Text();
  }
}

TEST_F(SimDriverTest, OpenSequenceAndCommandsAreTakenAndLogged) {
  const std::string logPath = ScratchPath("frames.log");
  // The log is appended to, not truncated, so "old" must stay its first line.
  WriteFileBytes(logPath, Bytes("6F 6C 64 0A"));  // "old\n": the log is appended to
  ScopedEnv logTo("VARNEL_SIM_LOG", logPath.c_str());
  const std::int64_t before = NowMicroseconds();
  FT_HANDLE handle = OpenInstrument();
  EXPECT_EQ(driver.SetBaudRate(handle, 25000), FT_OK);
  EXPECT_EQ(driver.SetTimeouts(handle, 5000, 5000), FT_OK);
  EXPECT_EQ(driver.SetLatencyTimer(handle, 2), FT_OK);
  // The escape pair DB DC stands for C0, so the count bytes are C0 42 C0 00, little-endian
  // 0x00C042C0 = 12600000, which the log reports together with 126000000 Hz.
  EXPECT_EQ(Send(handle, "46 DB DC 42 DB DC 00 C0"), FT_OK);
  EXPECT_EQ(Send(handle, "41 15 C0"), FT_OK);
  // Address bytes come low first: C0 01 is 448, and later FC 0F is 0x0FFC = 4092, the last 4-byte
  // read of the image.
  EXPECT_EQ(Send(handle, "45 FF 01 DB DC 01 C0"), FT_OK);
  EXPECT_EQ(Receive(handle, 4), BuiltInAt(0x01C0));
  EXPECT_EQ(Send(handle, "45 FF 01 FC 0F C0"), FT_OK);
  EXPECT_EQ(Receive(handle, 4), BuiltInAt(4092));
  EXPECT_EQ(Send(handle, "45 FF 01 00 00 C0"), FT_OK);
  EXPECT_EQ(Receive(handle, 4), BuiltInAt(0));
  // Write reports every byte as sent. The log splits the bytes at END: "47 C0" is an unknown
  // command, and the trailing "41", which has no END, is logged as missing END by the time the log
  // is read after Close.
  EXPECT_EQ(Send(handle, "47 C0 41"), FT_OK) << "a malformed write is still taken";
  EXPECT_EQ(driver.Close(handle), FT_OK);
  const std::int64_t after = NowMicroseconds();

  const std::vector<std::string> lines = ReadLines(logPath);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"46 DB DC 42 DB DC 00 C0", "FREQ 12600000 126000000 Hz"},
      {"41 15 C0", "ATTN 21"},
      {"45 FF 01 DB DC 01 C0", "READ 448"},
      {"45 FF 01 FC 0F C0", "READ 4092"},
      {"45 FF 01 00 00 C0", "READ 0"},
      {"47 C0", "BAD unknown command"},
      {"41", "BAD missing END"},
  };
  ASSERT_EQ(lines.size(), expected.size() + 1) << "one line per frame after the old content";
  EXPECT_EQ(lines[0], "old");
  // Each line is a decimal stamp, a tab, the raw frame as upper-case hex pairs separated by
  // spaces, a tab, and what the instrument made of it.
  const std::regex format(R"(^(\d+)\t([0-9A-F]{2}(?: [0-9A-F]{2})*)\t(.+)$)");
  std::int64_t previous = before;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(lines[i + 1], fields, format)) << lines[i + 1];
    const std::int64_t stamp = std::stoll(fields[1]);
    // Starting from the reading taken before Open, each stamp may equal the previous one but never
    // be lower.
    EXPECT_GE(stamp, previous) << "monotonic time, never going back";
    EXPECT_LE(stamp, after);
    previous = stamp;
    EXPECT_EQ(fields[2], expected[i].first);
    EXPECT_EQ(fields[3], expected[i].second);
  }
}

TEST_F(SimDriverTest, CalibrationFileAnswersInsteadOfTheBuiltInImage) {
  std::vector<std::uint8_t> image(varnel::sim::kCalibrationSize);
  // Byte k holds k/4 + k truncated to 8 bits: at 448 that is 112 + 448 = 560, which is 0x30, so
  // the answer 30 31 32 33 cannot come from the built-in image.
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>(k / 4 + k);
  const std::string path = ScratchPath("cal.bin");
  WriteFileBytes(path, image);
  ScopedEnv useFile("VARNEL_SIM_CALIBRATION", path.c_str());
  FT_HANDLE handle = OpenInstrument();
  ASSERT_EQ(Send(handle, "45 FF 01 DB DC 01 C0"), FT_OK);
  EXPECT_EQ(Receive(handle, 4), Hex({image.begin() + 448, image.begin() + 452}));
  driver.Close(handle);
}

TEST_F(SimDriverTest, CalibrationFileOfTheWrongSizeLeavesTheBuiltInImage) {
  const std::string path = ScratchPath("short.bin");
  // A 100-byte file is not the calibration size; Open still succeeds, stderr names the path, and
  // reads come from the built-in image.
  WriteFileBytes(path, std::vector<std::uint8_t>(100, 0x55));
  ScopedEnv useFile("VARNEL_SIM_CALIBRATION", path.c_str());
  CapturedStderr errors;
  FT_HANDLE handle = OpenInstrument();
  EXPECT_NE(errors.Text().find(path), std::string::npos) << errors.Text();
  ASSERT_EQ(Send(handle, "45 FF 01 FC 0F C0"), FT_OK);
  EXPECT_EQ(Receive(handle, 4), BuiltInAt(4092));
  driver.Close(handle);
}

TEST_F(SimDriverTest, AbsentInstrumentIsNeitherListedNorOpened) {
  ScopedEnv absent("VARNEL_SIM_FAULT", "absent");
  ExpectNoDeviceListedOrOpened(driver);
  FT_HANDLE handle = nullptr;
  // With no device there is no handle, so the null handle is refused and the fixture checks that
  // the write count was left at its marker.
  EXPECT_EQ(Send(handle, "41 15 C0"), FT_INVALID_HANDLE);
  EXPECT_EQ(Receive(handle, 4, FT_INVALID_HANDLE), "");
}

TEST_F(SimDriverTest, InstrumentWithoutAccessIsListedWithoutStringsAndNotOpened) {
  ScopedEnv noAccess("VARNEL_SIM_FAULT", "no-access");
  DWORD count = 0;
  EXPECT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 1u);
  DeviceDetail detail;
  // The stale strings prove that an instrument without access is listed with both strings emptied,
  // and Open clears the handle while it fails.
  std::strcpy(detail.serial, "stale");
  std::strcpy(detail.description, "stale");
  ASSERT_EQ(driver.Detail(0, detail), FT_OK);
  EXPECT_STREQ(detail.serial, "");
  EXPECT_STREQ(detail.description, "");
  FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
  EXPECT_EQ(driver.Open(0, &handle), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(SimDriverTest, UnpluggedInstrumentFailsEveryCallButClose) {
  // Frames are counted whether they are reads or commands: the read request and "41 15" are the
  // two allowed, and every call after that fails except Close.
  ScopedEnv unplug("VARNEL_SIM_FAULT", "unplug-after=2");
  FT_HANDLE handle = OpenInstrument();
  EXPECT_EQ(Send(handle, "45 FF 01 00 00 C0"), FT_OK);
  EXPECT_EQ(Receive(handle, 4), BuiltInAt(0));
  EXPECT_EQ(Send(handle, "41 15 C0"), FT_OK);
  EXPECT_EQ(Send(handle, "41 16 C0"), FT_IO_ERROR);
  EXPECT_EQ(Send(handle, "41 17 C0"), FT_IO_ERROR);
  EXPECT_EQ(Receive(handle, 4, FT_IO_ERROR), "");
  EXPECT_EQ(driver.SetBaudRate(handle, 25000), FT_IO_ERROR);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

// Off the bus from the unplugging write until the replug time, then back as the same device;
// only a new handle reaches it.
TEST_F(SimDriverTest, UnpluggedWithReplugIsAwayThenBackWithTheSameSerialAndMemory) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kReplug = std::chrono::milliseconds(2000);
  // The second frame unplugs the device. The polling below looks every 10 ms, up to 2000 times,
  // and the device must not reappear before the 2000 ms have passed.
  ScopedEnv unplug("VARNEL_SIM_FAULT", "unplug-after=1,replug-after-ms=2000");
  DeviceDetail listed;
  ASSERT_EQ(driver.Detail(0, listed), FT_OK);
  FT_HANDLE old = OpenInstrument();
  ASSERT_EQ(Send(old, "41 15 C0"), FT_OK);
  const Clock::time_point unplugged = Clock::now();
  EXPECT_EQ(Send(old, "41 16 C0"), FT_IO_ERROR);

  ExpectNoDeviceListedOrOpened(driver);

  DWORD count = 0;
  for (int look = 0; look < 2000 && count == 0; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  }
  ASSERT_EQ(count, 1u) << "never came back";
  EXPECT_GE(Clock::now() - unplugged, kReplug);
  DeviceDetail back;
  ASSERT_EQ(driver.Detail(0, back), FT_OK);
  EXPECT_STREQ(back.serial, listed.serial);
  EXPECT_STREQ(back.description, listed.description);

  FT_HANDLE fresh = OpenInstrument();
  // Opening a new handle does not revive the old one, yet Close on the old handle still succeeds.
  EXPECT_EQ(Send(old, "41 17 C0"), FT_IO_ERROR) << "a handle from before the unplug stays dead";
  EXPECT_EQ(driver.SetBaudRate(old, 25000), FT_IO_ERROR);
  EXPECT_EQ(driver.SetBaudRate(fresh, 25000), FT_OK);
  ASSERT_EQ(Send(fresh, "45 FF 01 FC 0F C0"), FT_OK);
  EXPECT_EQ(Receive(fresh, 4), BuiltInAt(4092));
  EXPECT_EQ(driver.Close(old), FT_OK);
  EXPECT_EQ(driver.Close(fresh), FT_OK);
}

TEST_F(SimDriverTest, NoAnswerReadsNothingAndSucceeds) {
  ScopedEnv silent("VARNEL_SIM_FAULT", "no-answer");
  FT_HANDLE handle = OpenInstrument();
  ASSERT_EQ(Send(handle, "45 FF 01 00 00 C0"), FT_OK);
  // The read succeeds with nothing delivered, and Receive trims to the count received.
  EXPECT_EQ(Receive(handle, 4), "");
  driver.Close(handle);
}

TEST_F(SimDriverTest, ShortAnswerDeliversKBytes) {
  ScopedEnv shortAnswer("VARNEL_SIM_FAULT", "short-answer=3");
  FT_HANDLE handle = OpenInstrument();
  ASSERT_EQ(Send(handle, "45 FF 01 FC 0F C0"), FT_OK);
  // Three bytes print as 8 characters, two hex digits each separated by spaces.
  EXPECT_EQ(Receive(handle, 4), BuiltInAt(4092).substr(0, 8));
  driver.Close(handle);
}

TEST_F(SimDriverTest, UnknownFaultModeIsReportedAndIgnored) {
  // A non-numeric count makes the whole entry appear on stderr, and the instrument then runs with
  // no fault at all.
  ScopedEnv typo("VARNEL_SIM_FAULT", "unplug-after=many");
  CapturedStderr errors;
  FT_HANDLE handle = OpenInstrument();
  EXPECT_NE(errors.Text().find("unplug-after=many"), std::string::npos) << errors.Text();
  EXPECT_EQ(Send(handle, "45 FF 01 00 00 C0"), FT_OK);
  EXPECT_EQ(Receive(handle, 4), BuiltInAt(0));
  driver.Close(handle);
}

TEST_F(SimDriverTest, UnwritableLogIsReportedAndTheInstrumentWorks) {
  const std::string path = ScratchPath("no-such-folder/frames.log");
  ScopedEnv logTo("VARNEL_SIM_LOG", path.c_str());
  CapturedStderr errors;
  FT_HANDLE handle = OpenInstrument();
  // A log that cannot be opened is reported by its path at Open, and writes still succeed.
  EXPECT_NE(errors.Text().find(path), std::string::npos) << errors.Text();
  EXPECT_EQ(Send(handle, "41 15 C0"), FT_OK);
  driver.Close(handle);
}

TEST_F(SimDriverTest, ClosedHandleIsRefused) {
  FT_HANDLE handle = OpenInstrument();
  ASSERT_EQ(driver.Close(handle), FT_OK);
  // After Close the handle is refused by every call, including a second Close, and the fixture
  // checks that the write count kept its marker.
  EXPECT_EQ(Send(handle, "41 15 C0"), FT_INVALID_HANDLE);
  EXPECT_EQ(driver.SetTimeouts(handle, 1, 1), FT_INVALID_HANDLE);
  EXPECT_EQ(driver.Close(handle), FT_INVALID_HANDLE) << "a second close";
}

}  // namespace
