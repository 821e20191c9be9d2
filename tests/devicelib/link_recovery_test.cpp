// A link whose device went away: a failed write marks it lost, and the link can be given up and
// opened again to a serial number, with the image kept and the settings made anew.
#include <algorithm>
#include <functional>
#include <string>

#include "calibration_images.h"
#include "link_fixture.h"

namespace {

// The serial that FillSerial gives the attached device: 'S' in every byte of the field except the
// terminator.
const std::string kListedSerial(D2XX_SERIAL_NUMBER_SIZE - 1, 'S');  // the scripted driver's

// What Reopen sends when the attached device is the only one listed. It closes the old handle,
// lists the devices, reads device 0's serial to match it, opens that device, then makes the usual
// baud, timeout and latency settings.
const Transcript kReopenSequence = {
    "FT_Close(H)",
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoDetail(0)",
    "FT_Open(0)",
    "FT_SetBaudRate(H, 25000)",
    "FT_SetTimeouts(H, 5000, 5000)",
    "FT_SetLatencyTimer(H, 2)",
};

// One way a tone can be refused, and whether the link should be marked lost afterwards.
struct RefusalCase {
  const char *name;
  bool opened;  // the link opened to the attached device first
  bool loaded;  // a saved image loaded first
  // Runs after the optional open and image load, and does the refused call itself.
  std::function<void(ScriptedDriver &, varnel::DeviceLink &)> refuse;
  bool lost;
};

class LinkLostMark : public LinkTest, public ::testing::WithParamInterface<RefusalCase> {};

// Only a write the opened device refused tells that it went away; a tone that was never sent, or
// a link that never had a device, is refused for another reason.
TEST_P(LinkLostMark, IsSetOnlyByAWriteTheOpenedDeviceRefused) {
  const RefusalCase &c = GetParam();
  // Opening clears the transcript, so a case sees only the calls it makes itself.
  if (c.opened) OpenAndClearTranscript();
  if (c.loaded) link.LoadCalibration(ExampleImage());
  c.refuse(driver, link);
  EXPECT_EQ(link.Lost(), c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LinkLostMark,
    ::testing::Values(RefusalCase{"frequency_write_failed", true, true,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    // The first write, which carries the frequency, fails, so
                                    // SetExactTone reports kWriteFailed from a device that was
                                    // open.
                                    d.writeResults = {FT_IO_ERROR};
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  true},
                      RefusalCase{"attenuator_write_failed", true, true,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    // The frequency write goes through and the attenuator write
                                    // after it is refused.
                                    d.writeResults = {FT_OK, FT_DEVICE_NOT_FOUND};
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  true},
                      RefusalCase{"no_device_at_open", false, true,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    // With nothing listed, Open still answers 0, but the link
                                    // holds no handle. The refused write that follows does not
                                    // count as a loss.
                                    d.deviceAttached = false;
                                    EXPECT_EQ(l.Open(), 0);
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  false},
                      RefusalCase{"never_opened", false, true,
                                  [](ScriptedDriver &, varnel::DeviceLink &l) {
                                    // The link never had a handle, so the write is refused without
                                    // a device going away.
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  false},
                      RefusalCase{"closed_for_good", true, true,
                                  [](ScriptedDriver &, varnel::DeviceLink &l) {
                                    // Close gives the device up on purpose, so a refusal
                                    // afterwards is not a loss.
                                    l.Close();
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                  },
                                  false},
                      RefusalCase{"calibration_missing", true, false,
                                  [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                    // Every read returns no bytes, so ReadCalData leaves the image
                                    // incomplete and SetExactTone refuses before any write.
                                    d.answers = [](std::size_t) {
                                      return std::vector<std::uint8_t>{};
                                    };
                                    l.ReadCalData();
                                    // Cleared so the check below sees only what SetExactTone sent.
                                    d.transcript.clear();
                                    EXPECT_EQ(l.SetExactTone(1000, 0.0), varnel::kWriteFailed);
                                    EXPECT_TRUE(d.transcript.empty()) << "nothing was sent";
                                  },
                                  false}),
    [](const auto &info) { return std::string(info.param.name); });

// A second write that goes through does not clear the mark. Only a successful Reopen does.
TEST_F(LinkTest, LostStaysUntilTheLinkIsReopenedEvenWhenALaterWriteGoesThrough) {
  OpenAndClearTranscript();
  link.commandBuffer[0] = 0x41;
  // writeResults is consumed one entry per usable write, so only the first SendCommand fails. The
  // second gets FT_OK because the list is then empty.
  driver.writeResults = {FT_IO_ERROR};
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  EXPECT_EQ(link.SendCommand(2), 0);
  EXPECT_TRUE(link.Lost());
  EXPECT_EQ(link.Reopen(kListedSerial), FT_OK);
  EXPECT_FALSE(link.Lost());
}

// The serial is empty before any open and after Release, and it is set by both Open (device 0's)
// and OpenSerial.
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
  // The write fails first so that the link is lost before the reopen.
  driver.writeResults = {FT_IO_ERROR};
  link.commandBuffer[0] = 0x41;
  ASSERT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  driver.transcript.clear();

  EXPECT_EQ(link.Reopen(kListedSerial), FT_OK);
  EXPECT_EQ(driver.transcript, kReopenSequence);
  EXPECT_TRUE(link.HasDevice());
  EXPECT_EQ(link.openedSerial(), kListedSerial);
  // A link that is open and not lost answers 1 and sends nothing.
  EXPECT_EQ(link.Open(), 1) << "the link is open again";
  driver.transcript.clear();
  EXPECT_EQ(link.SendCommand(2), 0);
  // Each command write is followed by a 5 ms pause, which RecordPause logs instead of sleeping.
  EXPECT_EQ(driver.transcript, (Transcript{"FT_Write(H, 41 00 C0)", "pause 5 ms"}));
}

TEST_F(LinkTest, ReopenWithoutASerialOpensDevice0AndTakesItsSerial) {
  // Nothing was opened before, so no FT_Close comes first. With an empty serial there is no match
  // to search for, so the second call is FT_Open(0).
  EXPECT_EQ(link.Reopen(""), FT_OK);
  ASSERT_GE(driver.transcript.size(), 2u);
  EXPECT_EQ(driver.transcript[1], "FT_Open(0)") << "nothing to close first, no serial to find";
  EXPECT_EQ(link.openedSerial(), kListedSerial);
}

// A serial to reopen to, and whether the scripted attached device is still listed.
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
  // The old handle is closed even when no matching device is found.
  EXPECT_EQ(driver.transcript.front(), "FT_Close(H)");
  // No case may fall back to device 0.
  EXPECT_EQ(std::count(driver.transcript.begin(), driver.transcript.end(), "FT_Open(0)"), 0);
  EXPECT_FALSE(link.HasDevice());
  driver.transcript.clear();
  link.commandBuffer[0] = 0x41;
  EXPECT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  // The write goes out with a null handle, and the scripted driver answers FT_INVALID_HANDLE.
  // Because no device was open, the link is not marked lost.
  EXPECT_EQ(driver.transcript, Transcript{"FT_Write(null, 41 00 C0)"}) << "no handle is left";
  EXPECT_FALSE(link.Lost());
}

// "SSSS" is shorter than the listed serial, so it matches nothing even though the device is
// attached. In the other two cases no device is listed at all.
INSTANTIATE_TEST_SUITE_P(Devices, ReopenToAbsentDevice,
                         ::testing::Values(AbsentCase{"other_serial", "SSSS", true},
                                           AbsentCase{"serial_gone", "", false},
                                           AbsentCase{"nothing_listed", "SSSSSSSSSSSSSSS", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Open (VARNEL_Initialize) on a link whose device may have gone: what it answers, what reaches
// the driver, and whether the link is still lost afterwards.
struct InitializeCase {
  const char *name;
  bool lose;  // a tone's write fails first, as when the device is unplugged
  std::function<void(ScriptedDriver &, varnel::DeviceLink &)> meanwhile;
  // What Open answers: 1 if it has nothing to do, 0 if it reopened, or a negated FT status if the
  // reopen failed.
  int result;
  // The driver calls Open made, counted from after the loss and the meanwhile step.
  Transcript sent;
  bool lostAfter;
};

class OpenAfterLoss : public LinkTest, public ::testing::WithParamInterface<InitializeCase> {};

TEST_P(OpenAfterLoss, ReopensTheFirstSerialOrSaysWhyNotAndStaysLost) {
  const InitializeCase &c = GetParam();
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  if (c.lose) driver.writeResults = {FT_IO_ERROR};
  // The tone write at 245000000 fails only when lose is set. Otherwise it goes through and the
  // link stays open.
  link.SetExactTone(245000000, -20.0);
  ASSERT_EQ(link.Lost(), c.lose);
  c.meanwhile(driver, link);
  // Cleared so that only Open's own calls are compared with the case's sent list.
  driver.transcript.clear();

  EXPECT_EQ(link.Open(), c.result);
  EXPECT_EQ(driver.transcript, c.sent);
  EXPECT_EQ(link.Lost(), c.lostAfter);
  // This holds in every case, including the failed ones, so a later Open still looks for the same
  // serial.
  EXPECT_EQ(link.openedSerial(), kListedSerial) << "the serial to reopen to is kept";
  EXPECT_TRUE(link.CalibrationComplete()) << "the image is kept";
  EXPECT_EQ(link.calibrationImage, ExampleImage());
}

// The start of every reopen: the old handle is closed, then the devices are listed.
const Transcript kClosedThenListed = {"FT_Close(H)", "FT_CreateDeviceInfoList"};

// For example, 2 gives Close, list, then the details of devices 0 and 1.
Transcript ClosedListedAndDetailed(int devices) {
  Transcript sent = kClosedThenListed;
  for (int i = 0; i < devices; ++i)
    sent.push_back("FT_GetDeviceInfoDetail(" + std::to_string(i) + ")");
  return sent;
}

// Joins two transcripts, with first followed by second.
Transcript Then(Transcript first, const Transcript &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

void NothingMeanwhile(ScriptedDriver &, varnel::DeviceLink &) {}

// In the "away" cases Open lists the devices a second time. In "listed_but_open_refused" the
// settings still go out, with a null handle. In "setting_refused" the new handle is closed again.
// Whenever the reopen fails, the link stays lost.
INSTANTIATE_TEST_SUITE_P(
    Links, OpenAfterLoss,
    ::testing::Values(
        InitializeCase{"not_lost_sends_nothing", false, NothingMeanwhile, 1, {}, false},
        InitializeCase{"closed_after_the_loss_sends_nothing",
                       true,
                       [](ScriptedDriver &, varnel::DeviceLink &l) { l.Close(); },
                       1,
                       {},
                       true},
        InitializeCase{"lost_and_back", true, NothingMeanwhile, 0, kReopenSequence, false},
        InitializeCase{"back_behind_another_device", true,
                       [](ScriptedDriver &d, varnel::DeviceLink &) { d.devicesAhead = {"OTHER"}; },
                       0,
                       Then(ClosedListedAndDetailed(2),
                            {"FT_Open(1)", "FT_SetBaudRate(H, 25000)",
                             "FT_SetTimeouts(H, 5000, 5000)", "FT_SetLatencyTimer(H, 2)"}),
                       false},
        InitializeCase{"away", true,
                       [](ScriptedDriver &d, varnel::DeviceLink &) { d.deviceAttached = false; },
                       -static_cast<int>(FT_DEVICE_NOT_FOUND),
                       Then(kClosedThenListed, {"FT_CreateDeviceInfoList"}), true},
        InitializeCase{"away_while_another_device_is_listed", true,
                       [](ScriptedDriver &d, varnel::DeviceLink &) {
                         // The attached device is gone, and a device with another serial sits at
                         // index 0. It does not match, so it is not opened.
                         d.deviceAttached = false;
                         d.devicesAhead = {"OTHER"};
                       },
                       -static_cast<int>(FT_DEVICE_NOT_FOUND),
                       Then(ClosedListedAndDetailed(1),
                            {"FT_CreateDeviceInfoList", "FT_GetDeviceInfoDetail(0)"}),
                       true},
        // A device this user may not open is listed without its serial number: it may be the
        // instrument, so it is not called away.
        InitializeCase{"back_but_unreadable", true,
                       [](ScriptedDriver &d, varnel::DeviceLink &) {
                         d.deviceAttached = false;
                         // FillSerial clears the field and copies nothing, so this device is
                         // listed with an empty serial.
                         d.devicesAhead = {""};
                       },
                       -static_cast<int>(FT_DEVICE_NOT_OPENED),
                       Then(ClosedListedAndDetailed(1),
                            {"FT_CreateDeviceInfoList", "FT_GetDeviceInfoDetail(0)"}),
                       true},
        InitializeCase{
            "listed_but_open_refused", true,
            [](ScriptedDriver &d, varnel::DeviceLink &) { d.openResult = FT_DEVICE_NOT_OPENED; },
            -static_cast<int>(FT_DEVICE_NOT_OPENED),
            Then(ClosedListedAndDetailed(1),
                 {"FT_Open(0)", "FT_SetBaudRate(null, 25000)", "FT_SetTimeouts(null, 5000, 5000)",
                  "FT_SetLatencyTimer(null, 2)"}),
            true},
        InitializeCase{
            "setting_refused", true,
            [](ScriptedDriver &d, varnel::DeviceLink &) { d.baudRateResult = FT_IO_ERROR; },
            -static_cast<int>(FT_IO_ERROR), Then(kReopenSequence, {"FT_Close(H)"}), true}),
    [](const auto &info) { return std::string(info.param.name); });

// The fault this guards against: a failed reopen left the link as never opened, so the next call
// opened device 0, whatever it was, and answered 0.
TEST_F(LinkTest, OpenKeepsTryingTheLostSerialUntilItIsBackThenAnswers1) {
  OpenAndClearTranscript();
  driver.writeResults = {FT_IO_ERROR};
  link.commandBuffer[0] = 0x41;
  ASSERT_EQ(link.SendCommand(2), varnel::kWriteFailed);
  // OTHER now sits at index 0, where the lost device used to be.
  driver.deviceAttached = false;
  driver.devicesAhead = {"OTHER"};
  EXPECT_EQ(link.Open(), -static_cast<int>(FT_DEVICE_NOT_FOUND));
  driver.transcript.clear();
  // The link still searches by the lost serial, so OTHER at index 0 is never opened.
  EXPECT_EQ(link.Open(), -static_cast<int>(FT_DEVICE_NOT_FOUND)) << "device 0 is another device";
  EXPECT_EQ(std::count(driver.transcript.begin(), driver.transcript.end(), "FT_Open(0)"), 0);

  // The device comes back behind OTHER, at index 1, and the search finds it there.
  driver.deviceAttached = true;
  EXPECT_EQ(link.Open(), 0);
  EXPECT_FALSE(link.Lost());
  driver.transcript.clear();
  // Once reopened, the next Open has nothing to do.
  EXPECT_EQ(link.Open(), 1);
  EXPECT_EQ(link.SendCommand(2), 0);
  EXPECT_EQ(driver.transcript, (Transcript{"FT_Write(H, 41 00 C0)", "pause 5 ms"}));
}

TEST_F(LinkTest, ReleaseKeepsTheImageForgetsTheSentToneAndLetsOpenOpenAgain) {
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  ASSERT_EQ(link.SetExactTone(245000000, -20.0), 0);
  driver.transcript.clear();

  link.Release();
  EXPECT_EQ(driver.transcript, Transcript{"FT_Close(H)"});
  EXPECT_FALSE(link.HasDevice());
  // The link has forgotten what it last sent, so the next tone after an open sends both the
  // frequency and the attenuator.
  EXPECT_FALSE(link.sentFrequencySteps().has_value()) << "the device was told nothing yet";
  EXPECT_FALSE(link.sentCode().has_value());
  EXPECT_TRUE(link.CalibrationComplete());
  link.Release();
  // A second Release finds no handle and closes nothing.
  EXPECT_EQ(driver.transcript, Transcript{"FT_Close(H)"}) << "closed once";
  EXPECT_EQ(link.Open(), 0);
  EXPECT_TRUE(link.HasDevice());
}

TEST_F(LinkTest, ReleaseAfterCloseClosesNothingMoreAndTheLinkOpensAgain) {
  OpenAndClearTranscript();
  // Close already closed the handle, so the Release after it adds no FT_Close. A Reopen by serial
  // still works after both.
  link.Close();
  link.Release();
  EXPECT_EQ(driver.transcript, Transcript{"FT_Close(H)"});
  EXPECT_EQ(link.Reopen(kListedSerial), FT_OK);
  driver.transcript.clear();
  link.commandBuffer[0] = 0x41;
  EXPECT_EQ(link.SendCommand(2), 0) << "writes reach the driver again";
}

}  // namespace
