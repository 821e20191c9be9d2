// The tool against an instrument that fails: a calibration read that stops short, and a tone the
// library reports as not sent, end the command with status 1 and one message naming where it
// stopped; nothing is saved and no later tone goes out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_session.h"

namespace {

// One way the calibration read can fail, and the address at which the tool must report it stopped.
struct ReadFault {
  const char *name;
  const char *fault;    // VARNEL_SIM_FAULT
  // The cases imply four bytes per answered read: five reads end at 20, ten frames at 40. A short
  // answer of 0 to 3 bytes stops at 0, so a partial first answer counts as none.
  std::size_t stopsAt;  // the address the read stops at
};

class VarnelCalibrationReadFault : public testing::TestWithParam<ReadFault> {};

// Each fault text is passed as is to the virtual instrument through VARNEL_SIM_FAULT.
INSTANTIATE_TEST_SUITE_P(VirtualInstrument, VarnelCalibrationReadFault,
                         testing::Values(ReadFault{"NoAnswer", "no-answer", 0},
                                         ReadFault{"NoAnswerAfter5Reads", "no-answer-after=5", 20},
                                         ReadFault{"UnpluggedAfter10Frames", "unplug-after=10", 40},
                                         ReadFault{"ShortAnswerOf0Bytes", "short-answer=0", 0},
                                         ReadFault{"ShortAnswerOf1Byte", "short-answer=1", 0},
                                         ReadFault{"ShortAnswerOf2Bytes", "short-answer=2", 0},
                                         ReadFault{"ShortAnswerOf3Bytes", "short-answer=3", 0}),
                         [](const testing::TestParamInfo<ReadFault> &info) {
                           return info.param.name;
                         });

// Both commands run without --image, so each reads the calibration from the failing instrument
// first.
TEST_P(VarnelCalibrationReadFault, EndsTheCommandNamingTheAddressSavingAndSettingNothing) {
  const ReadFault &read = GetParam();
  ToolSession session;
  session.SetEnv("VARNEL_SIM_FAULT", read.fault);
  const std::string stopped =
      "the read stopped at address " + std::to_string(read.stopsAt) + " of 4096";

  // Saving to a file name needs the full 4096 bytes from the instrument.
  const ToolRun save = session.Run({"cal", "save", "saved.bin"});
  EXPECT_EQ(save.status, 1);
  EXPECT_NE(save.err.find(stopped), std::string::npos) << save.err;
  // A read that stopped short leaves no file, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(session.Path("saved.bin"))) << "a damaged image was saved";

  // The tone needs the calibration too, so it stops at the same address before any tone frame.
  const ToolRun tone = session.Run({"tone", "100", "-30"});
  EXPECT_EQ(tone.status, 1);
  EXPECT_NE(tone.err.find(stopped), std::string::npos) << tone.err;
  // Nothing is printed on stdout.
  EXPECT_EQ(tone.out, "");
  EXPECT_TRUE(session.ToneFrames().empty()) << "a tone went out after a failed read";
}

// One tone the instrument fails to take, and how far the frames got.
struct ToneFault {
  const char *name;
  const char *fault;
  std::vector<std::string> arguments;  // "@image.bin": the worked example image
  const char *failedTone;              // the tone the message names
  std::size_t toneFrames;              // FREQ and ATTN frames that reached the instrument
};

class VarnelToneFault : public testing::TestWithParam<ToneFault> {};

// Each tone is a FREQ frame then an ATTN frame, so unplug-after=1 lets only the first FREQ
// through. In the file sweep the first two entries take four frames and the third's FREQ is the
// fifth, so the tone named is 10 MHz at -3 dBm.
INSTANTIATE_TEST_SUITE_P(
    VirtualInstrument, VarnelToneFault,
    testing::Values(
        // The frequency command fails; the library still tries the attenuator command.
        ToneFault{"ToneUnpluggedBeforeIt",
                  "unplug-after=0",
                  {"tone", "100", "-30", "--image", "@image.bin"},
                  "100.000000 MHz at -30 dBm",
                  0},
        ToneFault{"ToneUnpluggedBetweenItsCommands",
                  "unplug-after=1",
                  {"tone", "100", "-30", "--image", "@image.bin"},
                  "100.000000 MHz at -30 dBm",
                  1},
        ToneFault{"AmplitudeSweepStartTone",
                  "unplug-after=1",
                  {"sweep", "ampl", "-10", "-5", "1", "--freq", "100", "--step-ms", "20", "--image",
                   "@image.bin"},
                  "100.000000 MHz at -10 dBm",
                  1},
        ToneFault{"FileSweepThirdEntry",
                  "unplug-after=5",
                  {"sweep", "file", "@list.csv", "--step-ms", "20", "--image", "@image.bin"},
                  "10.000000 MHz at -3 dBm",
                  5}),
    [](const testing::TestParamInfo<ToneFault> &info) { return info.param.name; });

TEST_P(VarnelToneFault, EndsTheCommandNamingTheToneThatFailed) {
  const ToneFault &failure = GetParam();
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const std::string list = session.WriteFile("list.csv", "MHz;dBm\n100;-5\n2450;-20\n10;-3\n");
  session.SetEnv("VARNEL_SIM_FAULT", failure.fault);
  std::vector<std::string> arguments;
  for (const std::string &word : failure.arguments) {
    // "@image.bin" and "@list.csv" become the paths of the files just written; other words pass
    // unchanged.
    arguments.push_back(word == "@image.bin" ? image : word == "@list.csv" ? list : word);
  }
  const ToolRun run = session.Run(arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(std::string("did not take the tone of ") + failure.failedTone),
            std::string::npos)
      << run.err;
  // "keeps" is the word a sweep prints for a tone left on the instrument; it must not appear once
  // a tone failed.
  EXPECT_EQ(run.out.find("keeps"), std::string::npos) << "a sweep claimed a tone was kept";
  // Exactly the frames sent before the fault, and nothing after it.
  EXPECT_EQ(session.ToneFrames().size(), failure.toneFrames);
}

}  // namespace
