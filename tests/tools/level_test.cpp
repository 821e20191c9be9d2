// The level of a tone, on every front of the tool: taken as typed (a fraction too), and judged
// reached or missed after the correction, by the rule the server uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_session.h"

namespace {

std::vector<std::string> Decoded(const std::vector<LoggedFrame> &frames) {
  std::vector<std::string> decoded;
  for (const LoggedFrame &frame : frames) decoded.push_back(frame.decoded);
  return decoded;
}

// The images the cases use: the worked example, and the virtual instrument's own calibration.
constexpr const char *kExample = "@image.bin";
constexpr const char *kSimulator = VARNEL_CALIBRATION_BIN;

struct LevelAsGivenCase {
  const char *name;
  std::vector<std::string> arguments;  // "@name" is a file of the session
  const char *image;
  std::string printed;            // a part of what the tool printed
  std::vector<std::string> sent;  // the tone frames the instrument received
};

class VarnelLevelAsGiven : public testing::TestWithParam<LevelAsGivenCase> {};

// A level cut to whole dBm would send the second code of each pair. In the worked example image
// code c gives 9.31 - c dBm at 100 MHz, so -12.5 dBm is code 22 and -12 dBm code 21. In the
// virtual instrument's, 2400.00083 MHz takes code 17 (-12.39 dBm) for -12 and -12.5 dBm, and
// code 18 (-13.37 dBm) for -12.9 dBm.
INSTANTIATE_TEST_SUITE_P(
    Levels, VarnelLevelAsGiven,
    testing::Values(
        LevelAsGivenCase{"ToneAtAFractionOfADbm",
                         {"tone", "100", "-12.5"},
                         kExample,
                         " 100.000000 MHz  -12.5 dBm  code 22  predicted  -12.69 dBm\n",
                         {"FREQ 10000000 100000000 Hz", "ATTN 22"}},
        LevelAsGivenCase{"ToneAtTheWholeDbmBeside",
                         {"tone", "100", "-12"},
                         kExample,
                         " 100.000000 MHz   -12 dBm  code 21  predicted  -11.69 dBm\n",
                         {"FREQ 10000000 100000000 Hz", "ATTN 21"}},
        LevelAsGivenCase{"ToneInTenHzStepsAtAFraction",
                         {"tone", "2400.00083", "-12.5"},
                         kSimulator,
                         "2400.000830 MHz  -12.5 dBm  code 17  predicted  -12.39 dBm\n",
                         {"FREQ 240000083 2400000830 Hz", "ATTN 17"}},
        LevelAsGivenCase{"ToneJustAboveAWholeDbmBelow",
                         {"tone", "2400.00083", "-12.9"},
                         kSimulator,
                         "2400.000830 MHz  -12.9 dBm  code 18  predicted  -13.37 dBm\n",
                         {"FREQ 240000083 2400000830 Hz", "ATTN 18"}},
        LevelAsGivenCase{
            "FrequencySweepLevel",
            {"sweep", "freq", "100", "101", "1", "--level", "-12.5", "--step-ms", "0"},
            kExample,
            "the instrument keeps 101.000000 MHz at -12.5 dBm.",
            {"FREQ 10000000 100000000 Hz", "ATTN 22", "FREQ 10100000 101000000 Hz", "ATTN 22"}},
        LevelAsGivenCase{"ListLevels",
                         {"sweep", "file", "@list.csv", "--step-ms", "0"},
                         kExample,
                         "the instrument keeps 100.000000 MHz at -12 dBm.",
                         {"FREQ 10000000 100000000 Hz", "ATTN 22", "ATTN 21"}},
        LevelAsGivenCase{"PlannedLevel",
                         {"plan", "--freq", "100", "--level", "-12.5"},
                         kExample,
                         "    1     100.000000          -12.5    22         -12.69     -0.19\n",
                         {}}),
    [](const testing::TestParamInfo<LevelAsGivenCase> &info) { return info.param.name; });

TEST_P(VarnelLevelAsGiven, SendsTheCodeForTheLevelAsTyped) {
  const LevelAsGivenCase &c = GetParam();
  ToolSession session;
  session.WriteFile("image.bin", ExampleImage());
  session.WriteFile("list.csv", "MHz;dBm\n100; -12.5\n100;-12\n");
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.end(), {"--image", c.image});
  const ToolRun run = session.Run(session.WithPaths(arguments));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
  EXPECT_EQ(Decoded(session.ToneFrames()), c.sent);
}

// --correction: the code is judged against the level asked of the instrument, as the server's
// LevelReached judges it. On the virtual instrument's calibration 1000 MHz reaches -8 dBm within
// 0.35 dB (code 16, -8.35 dBm) and nothing below -23.38 dBm; the file adds 2 dB there.
constexpr const char *kCorrection = "500;1\n1500;3\n";

struct CorrectedLevelCase {
  const char *name;
  std::vector<std::string> arguments;  // "@flat.txt" is the correction file
  std::string missed;                  // what stderr says, empty when every level is reached
  std::string printed;                 // a part of what the tool printed
};

class VarnelCorrectedLevel : public testing::TestWithParam<CorrectedLevelCase> {};

INSTANTIATE_TEST_SUITE_P(
    SimulatorCalibration, VarnelCorrectedLevel,
    testing::Values(
        CorrectedLevelCase{"ToneReached",
                           {"tone", "1000", "-10"},
                           "",
                           "code 16  predicted   -8.35 dBm  (corrected to -8.00 dBm)\n"},
        CorrectedLevelCase{
            "ToneMissed",
            {"tone", "1000", "-30"},
            "varnel tone: warning: no attenuator code comes within 0.5 dB of -28.00 (corrected) "
            "dBm at 1000.000000 MHz; the nearest predicted level is -23.38 dBm.\n",
            "code 31  predicted  -23.38 dBm  (corrected to -28.00 dBm)\n"},
        CorrectedLevelCase{"SweepReached",
                           {"sweep", "freq", "900", "1100", "100", "--level", "-10"},
                           "",
                           "(corrected to -8.00 dBm)\n"},
        CorrectedLevelCase{"SweepMissed",
                           {"sweep", "freq", "900", "1100", "100", "--level", "-30"},
                           "varnel sweep freq: warning: 3 of 3 tones missed their level by more "
                           "than 0.5 dB.\n",
                           "(corrected to -28.00 dBm)  not reached within 0.5 dB\n"}),
    [](const testing::TestParamInfo<CorrectedLevelCase> &info) { return info.param.name; });

TEST_P(VarnelCorrectedLevel, IsJudgedAgainstTheCorrectedLevel) {
  const CorrectedLevelCase &c = GetParam();
  ToolSession session;
  session.WriteFile("flat.txt", kCorrection);
  std::vector<std::string> arguments = session.WithPaths(c.arguments);
  arguments.insert(arguments.end(),
                   {"--correction", session.Path("flat.txt"), "--image", VARNEL_CALIBRATION_BIN});
  if (arguments[0] == "sweep") arguments.insert(arguments.end(), {"--step-ms", "0"});
  const ToolRun run = session.Run(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
  if (c.missed.empty()) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
  } else {
    EXPECT_TRUE(run.err.ends_with(c.missed)) << run.err;
  }
}

}  // namespace
