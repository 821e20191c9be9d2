// A link whose device went away: a failed write marks it lost, and the link can be given up and
// opened again to a serial number, with the image kept and the settings made anew.
#include <algorithm>
#include <functional>
#include <string>

#include "calibration_images.h"
#include "link_fixture.h"

namespace {

const std::string kListedSerial(D2XX_SERIAL_NUMBER_SIZE - 1, 'S');  // the scripted driver's

const Transcript kReopenSequence = {
    "FT_Close(H)",
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoDetail(0)",
    "FT_Open(0)",
    "FT_SetBaudRate(H, 25000)",
    "FT_SetTimeouts(H, 5000, 5000)",
    "FT_SetLatencyTimer(H, 2)",
};

struct RefusalCase {
  const char *name;
  bool opened;  // the link opened to the attached device first
  bool loaded;  // a saved image loaded first
  std::function<void(ScriptedDriver &, varnel::DeviceLink &)> refuse;
  bool lost;
};

class LinkLostMark : public LinkTest, public ::testing::WithParamInterface<RefusalCase> {};

// Only a write the opened device refused tells that it went away; a tone that was never sent, or
// a link that never had a device, is refused for another reason.
TEST_P(LinkLostMark, IsSetOnlyByAWriteTheOpenedDeviceRefused) {
  const RefusalCase &c = GetParam();
  if (c.opened) OpenAndClearTranscript();
  if (c.loaded) link.LoadCalibration(ExampleImage());
  c.refuse(driver, link);
  EXPECT_EQ(link.Lost(), c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LinkLostMark,
    ::testing::Values(RefusalCase{"frequency_write_failed", true, true,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    d.writeResults = {FT_IO_ERROR};
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  true},
                      RefusalCase{"attenuator_write_failed", true, true,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    d.writeResults = {FT_OK, FT_DEVICE_NOT_FOUND};
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  true},
                      RefusalCase{"no_device_at_open", false, true,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    d.deviceAttached = false;
                                    EXPECT_EQ(l.Open(), 0);
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  false},
                      RefusalCase{"never_opened", false, true,
                                  [](ScriptedDriver &, varnel::DeviceLink &l) {
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  false},
                      RefusalCase{"closed_for_good", true, true,
                                  [](ScriptedDriver &, varnel::DeviceLink &l) {
                                    l.Close();
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  false},
                      RefusalCase{"calibration_missing", true, false,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    d.answers = [](std::size_t) {
                                      return std::vector<std::uint8_t>{};
                                    };
                                    l.ReadCalData();
                                    d.transcript.clear();
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                    EXPECT_TRUE(d.transcript.empty()) << "nothing was sent";
                                  },
                                  false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkTest, LostStaysUntilTheLinkIsReopenedEvenWhenALaterWriteGoesThrough) {
  OpenAndClearTranscript();
  link.commandBuffer[0] = 0x41;
  driver.writeResults = {FT_IO_ERROR};
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  EXPECT_EQ(link.SendCommand(2), 0);
  EXPECT_TRUE(link.Lost());
  EXPECT_EQ(link.Reopen(kListedSerial), FT_OK);
  EXPECT_FALSE(link.Lost());
}

TEST_F(LinkTest, OpenedSerialIsTheOneListedForTheDeviceOpened) {
  EXPECT_EQ(link.openedSerial(), "");
  ASSERT_EQ(link.Open(), 0);
  EXPECT_EQ(link.openedSerial(), kListedSerial) << "device 0's";
  link.Release();
  EXPECT_EQ(link.openedSerial(), "");
  ASSERT_TRUE(link.OpenSerial(kListedSerial));
  EXPECT_EQ(link.openedSerial(), kListedSerial);
}

TEST_F(LinkTest, ReopenClosesTheOldHandleThenOpensTheSerialWithTheUsualSettings) {
  OpenAndClearTranscript();
  driver.writeResults = {FT_IO_ERROR};
  link.commandBuffer[0] = 0x41;
  ASSERT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  driver.transcript.clear();

  EXPECT_EQ(link.Reopen(kListedSerial), FT_OK);
  EXPECT_EQ(driver.transcript, kReopenSequence);
  EXPECT_TRUE(link.HasDevice());
  EXPECT_EQ(link.openedSerial(), kListedSerial);
  EXPECT_EQ(link.Open(), 1) << "the link is open again";
  driver.transcript.clear();
  EXPECT_EQ(link.SendCommand(2), 0);
  EXPECT_EQ(driver.transcript, (Transcript{"FT_Write(H, 41 00 C0)", "pause 5 ms"}));
}

TEST_F(LinkTest, ReopenWithoutASerialOpensDevice0AndTakesItsSerial) {
  EXPECT_EQ(link.Reopen(""), FT_OK);
  ASSERT_GE(driver.transcript.size(), 2u);
  EXPECT_EQ(driver.transcript[1], "FT_Open(0)") << "nothing to close first, no serial to find";
  EXPECT_EQ(link.openedSerial(), kListedSerial);
}

struct AbsentCase {
  const char *name;
  const char *serial;
  bool attached;
};

class ReopenToAbsentDevice : public LinkTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(ReopenToAbsentDevice, SaysNotFoundOpensNothingAndLeavesTheLinkClosed) {
  const AbsentCase &c = GetParam();
  OpenAndClearTranscript();
  driver.deviceAttached = c.attached;
  EXPECT_EQ(link.Reopen(c.serial), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(driver.transcript.front(), "FT_Close(H)");
  EXPECT_EQ(std::count(driver.transcript.begin(), driver.transcript.end(), "FT_Open(0)"), 0);
  EXPECT_FALSE(link.HasDevice());
  driver.transcript.clear();
  link.commandBuffer[0] = 0x41;
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  EXPECT_EQ(driver.transcript, Transcript{"FT_Write(null, 41 00 C0)"}) << "no handle is left";
  EXPECT_FALSE(link.Lost());
}

INSTANTIATE_TEST_SUITE_P(Devices, ReopenToAbsentDevice,
                         ::testing::Values(AbsentCase{"other_serial", "SSSS", true},
                                           AbsentCase{"serial_gone", "", false},
                                           AbsentCase{"nothing_listed", "SSSSSSSSSSSSSSS", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkTest, ReleaseKeepsTheImageForgetsTheSentToneAndLetsOpenOpenAgain) {
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  ASSERT_EQ(link.SetExactTone(245000000, -20.0), 0);
  driver.transcript.clear();

  link.Release();
  EXPECT_EQ(driver.transcript, Transcript{"FT_Close(H)"});
  EXPECT_FALSE(link.HasDevice());
  EXPECT_FALSE(link.sentFrequencySteps().has_value()) << "the device was told nothing yet";
  EXPECT_FALSE(link.sentCode().has_value());
  EXPECT_TRUE(link.CalibrationComplete());
  link.Release();
  EXPECT_EQ(driver.transcript, Transcript{"FT_Close(H)"}) << "closed once";
  EXPECT_EQ(link.Open(), 0);
  EXPECT_TRUE(link.HasDevice());
}

TEST_F(LinkTest, ReleaseAfterCloseClosesNothingMoreAndTheLinkOpensAgain) {
  OpenAndClearTranscript();
  link.Close();
  link.Release();
  EXPECT_EQ(driver.transcript, Transcript{"FT_Close(H)"});
  EXPECT_EQ(link.Reopen(kListedSerial), FT_OK);
  driver.transcript.clear();
  link.commandBuffer[0] = 0x41;
  EXPECT_EQ(link.SendCommand(2), 0) << "writes reach the driver again";
}

}  // namespace
