/*
 * Tests DeviceLink against the fixture's scripted driver, which logs each driver call and each
 * pause as a transcript line, with H for the handle it opened and null for none, so each test
 * checks the exact call order. Tests that start with OpenAndClearTranscript see only the calls
 * made after the open. The link opens once and then stays marked open, even after Close or with no
 * device attached. The two suites at the end time real pauses with steady_clock.
 */
#include <algorithm>
#include <chrono>

#include "hex_text.h"
#include "link_fixture.h"
#include "pause.h"

namespace {

// The calls one successful open makes, in order: list the devices, read device 0's details, open
// it, then make three settings on the handle just opened.
const Transcript kOpenSequence = {
    "FT_CreateDeviceInfoList",  "FT_GetDeviceInfoDetail(0)",     "FT_Open(0)",
    "FT_SetBaudRate(H, 25000)", "FT_SetTimeouts(H, 5000, 5000)", "FT_SetLatencyTimer(H, 2)",
};

TEST_F(LinkTest, FirstOpenQueriesOpensDevice0AndMakesTheThreeSettings) {
  EXPECT_EQ(link.Open(), 0);
  EXPECT_EQ(driver.transcript, kOpenSequence) << "the settings go to the handle opened (H)";
  EXPECT_TRUE(link.HasDevice());
}

TEST_F(LinkTest, SecondOpenReturns1AndSendsNothing) {
  OpenAndClearTranscript();
  // The open state is kept by the link itself, so the second call reaches no driver function.
  EXPECT_EQ(link.Open(), 1);
  EXPECT_EQ(driver.transcript, Transcript{});
}

TEST_F(LinkTest, OpenWithoutDeviceStillReturns0AndLaterWritesFailAtOnce) {
  // Without a device, Open still returns 0 and sends the settings to a null handle, as
  // transcript[3] shows.
  driver.deviceAttached = false;
  EXPECT_EQ(link.Open(), 0);
  EXPECT_FALSE(link.HasDevice());
  EXPECT_EQ(driver.transcript[3], "FT_SetBaudRate(null, 25000)");
  driver.transcript.clear();
  EXPECT_EQ(link.Open(), 1) << "the link counts as open";
  EXPECT_EQ(driver.transcript, Transcript{});

  // SendCommand(2) sends commandBuffer[0] and [1]; [1] is still zero, hence 41 00 C0, and the
  // write goes to the null handle.
  link.commandBuffer[0] = 0x41;
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  EXPECT_EQ(driver.transcript, Transcript{"FT_Write(null, 41 00 C0)"})
      << "no pause after a failure";
}

TEST_F(LinkTest, SendCommandWritesOneFrameThenPauses5Ms) {
  OpenAndClearTranscript();
  // Five of the six bytes are sent: each C0 becomes DB DC, 0x99 at index 5 is left out, and one C0
  // closes the frame.
  link.commandBuffer = {0x46, 0xC0, 0x42, 0xC0, 0x00, 0x99};
  EXPECT_EQ(link.SendCommand(5), 0);
  EXPECT_EQ(driver.transcript, (Transcript{"FT_Write(H, 46 DB DC 42 DB DC 00 C0)", "pause 5 ms"}));
}

TEST_F(LinkTest, FailedWriteReturns102WithoutPauseOrSecondAttempt) {
  OpenAndClearTranscript();
  // The two queued results go to the first two writes; the third write succeeds, and only it is
  // followed by a pause.
  driver.writeResults = {FT_IO_ERROR, FT_OTHER_ERROR};
  link.commandBuffer[0] = 0x41;
  link.commandBuffer[1] = 0x15;
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  EXPECT_EQ(link.SendCommand(2), 0);
  EXPECT_EQ(driver.transcript, (Transcript{"FT_Write(H, 41 15 C0)", "FT_Write(H, 41 15 C0)",
                                           "FT_Write(H, 41 15 C0)", "pause 5 ms"}));
}

TEST_F(LinkTest, ReadReplyReadsStraightIntoTheDestinationAndLeavesUndeliveredBytes) {
  OpenAndClearTranscript();
  driver.answers = [](std::size_t) { return std::vector<std::uint8_t>{0x11, 0x22}; };
  std::array<std::uint8_t, 6> buffer{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  // ReadReply asks for the span's size, 4, writes the two bytes given at offsets 1 and 2 of buffer
  // and returns 2, leaving the other bytes as they were.
  EXPECT_EQ(link.ReadReply(std::span(buffer).subspan(1, 4)), 2u) << "a short answer is counted";
  EXPECT_EQ(Hex(buffer), "AA 11 22 AA AA AA");
  EXPECT_EQ(driver.transcript, Transcript{"FT_Read(H, 4)"});
}

TEST_F(LinkTest, CloseBeforeOpenCallsNothing) {
  link.Close();
  EXPECT_EQ(driver.transcript, Transcript{});
  EXPECT_EQ(link.Open(), 0) << "the link can still be opened";
}

TEST_F(LinkTest, CloseClosesOnceAndKeepsTheLinkMarkedOpen) {
  OpenAndClearTranscript();
  link.Close();
  link.Close();
  EXPECT_EQ(driver.transcript, Transcript{"FT_Close(H)"});
  // Close keeps the handle and the open mark, so Open on this object returns 1 rather than opening
  // again.
  EXPECT_TRUE(link.HasDevice()) << "the handle is kept";
  EXPECT_EQ(link.Open(), 1) << "the link stays marked open";
}

TEST_F(LinkTest, AfterCloseNothingReachesTheDriver) {
  OpenAndClearTranscript();
  link.Close();
  driver.transcript.clear();
  driver.answers = [](std::size_t) { return std::vector<std::uint8_t>{1, 2, 3, 4}; };
  std::array<std::uint8_t, 4> buffer{0xAA, 0xAA, 0xAA, 0xAA};

  link.commandBuffer[0] = 0x41;
  // After Close the write fails with no pause, the read delivers nothing, Open returns 1 and a
  // second Close calls nothing.
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  EXPECT_EQ(link.ReadReply(buffer), 0u);
  EXPECT_EQ(link.Open(), 1);
  link.Close();

  EXPECT_EQ(driver.transcript, Transcript{}) << "no driver call and no pause";
  EXPECT_EQ(Hex(buffer), "AA AA AA AA");
}

// A driver library that could not be bound leaves the link without a driver: it then behaves
// as with no device attached.
TEST(LinkWithoutDriver, OpensWritesFailAtOnceAndReadsLeaveTheDestination) {
  ScriptedDriver recorder;  // only records the pauses
  // A null driver table; RecordPause takes the place of the real pause, so any pause would be
  // recorded.
  varnel::DeviceLink link(nullptr, &ScriptedDriver::RecordPause);
  EXPECT_EQ(link.Open(), 0);
  EXPECT_EQ(link.Open(), 1);
  link.commandBuffer[0] = 0x46;
  EXPECT_EQ(link.SendCommand(5), varnel::kWriteFailed);
  std::array<std::uint8_t, 4> buffer{0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(link.ReadReply(buffer), 0u);
  link.Close();
  EXPECT_EQ(Hex(buffer), "AA AA AA AA");
  EXPECT_EQ(recorder.transcript, Transcript{}) << "no pause";
}

TEST(LinkPause, SuccessfulSendCommandLastsAtLeast5Ms) {
  ScriptedDriver driver;
  varnel::DeviceLink link(ScriptedDriver::Table());  // real pauses
  ASSERT_EQ(link.Open(), 0);
  link.commandBuffer[0] = 0x41;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(link.SendCommand(2), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

class PauseLength : public ::testing::TestWithParam<std::chrono::nanoseconds> {};

TEST_P(PauseLength, NeverEndsBeforeTheTimeAsked) {
  // Each duration is tried twenty times, so a single early return fails the test.
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    varnel::Pause(GetParam());
    ASSERT_GE(std::chrono::steady_clock::now() - start, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Durations, PauseLength,
    ::testing::Values(std::chrono::nanoseconds(0), std::chrono::microseconds(1),
                      std::chrono::microseconds(249), std::chrono::microseconds(251),
                      std::chrono::milliseconds(5), std::chrono::milliseconds(25)));

}  // namespace

namespace {

TEST_F(LinkTest, OpenBySerialOpensTheListedDeviceWithTheUsualSettings) {
  // OpenSerial opens the device whose listed serial matches, with the same calls and settings as
  // Open.
  EXPECT_TRUE(link.OpenSerial("SSSSSSSSSSSSSSS"));  // the scripted driver's serial
  EXPECT_EQ(driver.transcript, kOpenSequence) << "the settings go to the handle opened (H)";
  EXPECT_TRUE(link.HasDevice());
  driver.transcript.clear();
  EXPECT_FALSE(link.OpenSerial("SSSSSSSSSSSSSSS")) << "already open";
  EXPECT_EQ(link.Open(), 1);
  EXPECT_TRUE(driver.transcript.empty());
}

TEST_F(LinkTest, DescribeDeviceGivesTheDriversTextsEndedWithinTheirFields) {
  const varnel::ListedDevice device = varnel::DescribeDevice(*ScriptedDriver::Table(), 0);
  EXPECT_EQ(device.status, FT_OK);
  // The texts expected are one shorter than the D2XX field sizes, so each ends inside its field.
  EXPECT_EQ(device.serial, std::string(D2XX_SERIAL_NUMBER_SIZE - 1, 'S'));
  EXPECT_EQ(device.description, std::string(D2XX_DESCRIPTION_SIZE - 1, 'D'));
  EXPECT_EQ(driver.transcript, Transcript{"FT_GetDeviceInfoDetail(0)"});
}

TEST_F(LinkTest, OpenBySerialOpensNothingForASerialNotListed) {
  // Only an exact match opens: a shorter serial, a longer one and the empty text all fail.
  for (const char *serial : {"SSSS", "SSSSSSSSSSSSSSSS", ""}) {
    EXPECT_FALSE(link.OpenSerial(serial)) << serial;
  }
  // With no device attached even the listed serial fails, and FT_Open(0) is never reached in any
  // attempt.
  driver.deviceAttached = false;
  EXPECT_FALSE(link.OpenSerial("SSSSSSSSSSSSSSS"));
  EXPECT_EQ(std::count(driver.transcript.begin(), driver.transcript.end(), "FT_Open(0)"), 0);
  EXPECT_EQ(link.Open(), 0) << "the link was left unopened";
}

}  // namespace
