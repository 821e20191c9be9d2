// A level step at the frequency the instrument is known to have sends its attenuator command
// alone; whenever that frequency is in doubt, or the call is an exported one, both go out.
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "calibration_images.h"
#include "link_fixture.h"

namespace {

// A serial of D2XX_SERIAL_NUMBER_SIZE - 1 characters fills the serial field and leaves its last
// byte for the terminator.
const std::string kListedSerial(D2XX_SERIAL_NUMBER_SIZE - 1, 'S');  // the scripted driver's

// Frequencies are given as the count that the frequency frame carries, written little-endian after
// opcode 46: 245000000 is 0x0E9A6740, hence "46 40 67 9A 0E C0".
constexpr std::uint32_t k2450MHz = 245000000;
// One count more changes only the lowest frame byte, 40 to 41, which is enough to put the step off
// the known frequency.
constexpr std::uint32_t k2450MHzPlus10Hz = 245000001;
// At 2450 MHz the example image predicts -3.955 dBm at code 0 and -1 dB per code: -10 dBm is 6.
const Transcript kLevelOnly = {"FT_Write(H, 41 06 C0)", "pause 5 ms"};
// A whole tone: the frequency frame, its 5 ms pause and a further 25 ms, then the attenuator frame
// and its 5 ms pause.
const Transcript kWholeTone = {"FT_Write(H, 46 40 67 9A 0E C0)", "pause 5 ms", "pause 25 ms",
                               "FT_Write(H, 41 06 C0)", "pause 5 ms"};

// One way of reaching the step, and the frames the step must then send.
struct StepCase {
  const char *name;
  /// What happens after the first tone (2450 MHz, -20 dBm) went out whole.
  std::function<void(ScriptedDriver &, varnel::DeviceLink &)> between;
  // Compared with the frequency of the first tone; equal only while the link still knows what the
  // instrument holds.
  std::uint32_t steps;  // the step's frequency; its level is -10 dBm
  Transcript sent;
  // Whether the step reports that it sent a frequency frame; must agree with the transcript in
  // every case.
  bool frequencySent;
};

// LinkTest supplies the fixture's driver and link; the parameter supplies the case.
class ToneStepFrames : public LinkTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ToneStepFrames, AttenuatorAloneOnlyWhileTheFrequencyIsKnownToBeTheInstruments) {
  // The first tone goes out whole and leaves 2450 MHz as the known frequency; `between` may then
  // disturb that knowledge.
  const StepCase &c = GetParam();
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  ASSERT_EQ(link.SetExactTone(k2450MHz, -20.0), 0);
  c.between(driver, link);
  // Clearing the transcript and the pending write results after `between` means only the step is
  // compared, and all of its writes answer FT_OK.
  driver.transcript.clear();
  driver.writeResults.clear();

  const varnel::ToneStep step = link.SetExactToneStep(c.steps, -10.0);
  EXPECT_EQ(step.result, 0);
  EXPECT_EQ(step.frequencySent, c.frequencySent);
  EXPECT_EQ(driver.transcript, c.sent);
}

// For cases where nothing happens between the two tones.
const auto kNothing = [](ScriptedDriver &, varnel::DeviceLink &) {};

INSTANTIATE_TEST_SUITE_P(
    Steps, ToneStepFrames,
    ::testing::Values(StepCase{"same_frequency", kNothing, k2450MHz, kLevelOnly, false},
                      StepCase{"after_a_level_step",
                               [](ScriptedDriver &, varnel::DeviceLink &l) {
                                 // A level-only step at the same frequency leaves the frequency
                                 // known, so the next step again sends only the attenuator.
                                 l.SetExactToneStep(k2450MHz, -15.0);
                               },
                               k2450MHz, kLevelOnly, false},
                      StepCase{"frequency_changed",
                               kNothing,
                               k2450MHzPlus10Hz,
                               {"FT_Write(H, 46 41 67 9A 0E C0)", "pause 5 ms", "pause 25 ms",
                                "FT_Write(H, 41 06 C0)", "pause 5 ms"},
                               true},
                      StepCase{"after_a_calibration_read",
                               [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                 // Every read answers four zero bytes, so ReadCalData reads a
                                 // whole image of zeros.
                                 d.answers = [](std::size_t) {
                                   return std::vector<std::uint8_t>(4, 0);
                                 };
                                 l.ReadCalData();
                                 // Reloading the example image brings the attenuator code back to
                                 // 6; the reads in between do not cost the known frequency.
                                 l.LoadCalibration(ExampleImage());
                               },
                               k2450MHz, kLevelOnly, false},
                      StepCase{"after_a_failed_frequency_write_of_the_same_count",
                               [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                 // The frequency frame of the repeated tone fails. The instrument
                                 // may then hold anything, so the next step must send both frames,
                                 // even at the same count.
                                 d.writeResults = {FT_IO_ERROR};
                                 l.SetExactTone(k2450MHz, -20.0);
                               },
                               k2450MHz, kWholeTone, true},
                      StepCase{"after_a_failed_attenuator_write",
                               [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                 // The frequency frame succeeds but the attenuator frame fails;
                                 // this too puts the frequency in doubt.
                                 d.writeResults = {FT_OK, FT_IO_ERROR};
                                 l.SetExactTone(k2450MHz, -20.0);
                               },
                               k2450MHz, kWholeTone, true},
                      StepCase{"after_a_failed_level_step",
                               [](ScriptedDriver &d, varnel::DeviceLink &l) {
                                 // The step's only write, the attenuator frame, fails, and the
                                 // next step goes out whole.
                                 d.writeResults = {FT_IO_ERROR};
                                 l.SetExactToneStep(k2450MHz, -15.0);
                               },
                               k2450MHz, kWholeTone, true},
                      StepCase{
                          "after_a_reopen",
                          [](ScriptedDriver &, varnel::DeviceLink &l) { l.Reopen(kListedSerial); },
                          k2450MHz, kWholeTone, true},
                      StepCase{"after_a_release_and_open",
                               [](ScriptedDriver &, varnel::DeviceLink &l) {
                                 // A release followed by an open starts a new handle, so nothing
                                 // learned on the old one may carry over.
                                 l.Release();
                                 l.Open();
                               },
                               k2450MHz, kWholeTone, true}),
    [](const auto &info) { return std::string(info.param.name); });

// After Close the step is refused. The next open must not have kept the frequency from before the
// close.
TEST_F(LinkTest, ToneStepAfterCloseIsRefusedAndTheFrequencyStaysUnknown) {
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  ASSERT_EQ(link.SetExactTone(k2450MHz, -20.0), 0);
  link.Close();
  EXPECT_EQ(link.SetExactToneStep(k2450MHz, -10.0).result, varnel::kWriteFailed);
  link.Release();
  ASSERT_EQ(link.Open(), 0);
  driver.transcript.clear();
  EXPECT_TRUE(link.SetExactToneStep(k2450MHz, -10.0).frequencySent);
  EXPECT_EQ(driver.transcript, kWholeTone);
}

// The image is not loaded here, yet the first tone must still succeed. An empty read then leaves
// no image, so the step is refused before any write.
TEST_F(LinkTest, ToneStepIsRefusedUnsentWhileTheImageIsMissing) {
  OpenAndClearTranscript();
  ASSERT_EQ(link.SetExactTone(k2450MHz, -20.0), 0);
  driver.answers = [](std::size_t) { return std::vector<std::uint8_t>{}; };
  link.ReadCalData();
  driver.transcript.clear();
  const varnel::ToneStep step = link.SetExactToneStep(k2450MHz, -10.0);
  EXPECT_EQ(step.result, varnel::kWriteFailed);
  EXPECT_TRUE(driver.transcript.empty());
}

// The exported tone always sends both commands, even at the frequency the instrument has.
TEST_F(LinkTest, ExportedToneSendsBothFramesAtAnUnchangedFrequency) {
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  ASSERT_EQ(link.SetFreqAmplitude(1e9f, -20.0f), 0);
  // Asserted so that the two frequency frames below cannot be put down to a frequency already in
  // doubt.
  ASSERT_FALSE(link.SetExactToneStep(100000000, -15.0).frequencySent);
  driver.transcript.clear();
  EXPECT_EQ(link.SetFreqAmplitude(1e9f, -10.0f), 0);
  EXPECT_EQ(link.SetExactTone(100000000, -10.0), 0);
  // 100000000 is 0x05F5E100: the frame is opcode 46, the four bytes little-endian, then END. One
  // frame is expected from each of the two calls.
  const Transcript frequencyFrames(2, "FT_Write(H, 46 00 E1 F5 05 C0)");
  Transcript frequencyFramesSent;
  // Only the frequency frames are kept, so the attenuator frames and pauses do not enter the
  // comparison.
  std::ranges::copy_if(driver.transcript, std::back_inserter(frequencyFramesSent),
                       [](const std::string &line) { return line.starts_with("FT_Write(H, 46"); });
  EXPECT_EQ(frequencyFramesSent, frequencyFrames);
}

}  // namespace
