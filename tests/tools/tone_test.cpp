// varnel devices and varnel tone against the virtual instrument.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_session.h"
#include "usb_access.h"

namespace {

std::vector<std::string> Decoded(const std::vector<LoggedFrame> &frames) {
  std::vector<std::string> decoded;
  for (const LoggedFrame &frame : frames) decoded.push_back(frame.decoded);
  return decoded;
}

TEST(VarnelDevices, ListsTheVirtualInstrument) {
  ToolSession session;
  const ToolRun run = session.Run({"devices"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "index  serial            description\n"
            "    0  VSIM0001          Varnel virtual signal source\n");
}

// What the user is told when the instrument cannot be reached: nothing plugged in is not a
// matter of the udev rule (the driver lists devices the user may not open), a listed device that
// does not open is, and then the advice is the one for this machine and the build tree's layout.
struct UnreachableCase {
  const char *name;
  const char *fault;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::vector<std::string> said;
  std::vector<std::string> unsaid;
  bool accessHint;
};

TEST(VarnelUnreachable, SaysWhatFailedAndWhatToDo) {
  const std::string header = "index  serial            description\n";
  const UnreachableCase cases[] = {
      {"devices, nothing plugged in",
       "absent",
       {"devices"},
       1,
       "",
       {"no device found", VARNEL_SIM_LIBRARY, "plugged in"},
       {"udev", "plugdev"},
       false},
      {"devices, a device you may not open",
       "no-access",
       {"devices"},
       0,
       header + "    0                    \n",
       {"you may not open it"},
       {"drivers/ftdi/"},
       true},
      {"tone, nothing plugged in",
       "absent",
       {"tone", "100", "-5"},
       1,
       "",
       {"no instrument found", "lists no device"},
       {"udev", "plugdev"},
       false},
      {"tone, a device you may not open",
       "no-access",
       {"tone", "100", "-5"},
       1,
       "",
       {"could not be opened", "you may not open it"},
       {"drivers/ftdi/", "no instrument"},
       true},
  };
  for (const UnreachableCase &c : cases) {
    SCOPED_TRACE(c.name);
    ToolSession session;
    session.SetEnv("VARNEL_SIM_FAULT", c.fault);
    const ToolRun run = session.Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    for (const std::string &text : c.said)
      EXPECT_NE(run.err.find(text), std::string::npos) << text << " in:\n" << run.err;
    for (const std::string &text : c.unsaid)
      EXPECT_EQ(run.err.find(text), std::string::npos) << text << " in:\n" << run.err;
    const std::string hint = varnel::UsbAccessHint(varnel::ObservedUsbAccess()) + "\n";
    EXPECT_EQ(run.err.ends_with(hint), c.accessHint) << run.err;
    EXPECT_TRUE(session.Frames().empty());
  }
}

// The build tree lays the rule out where the installed tool finds it, so its hint can name it.
TEST(VarnelUnreachable, TheBuildTreesRuleIsTheOneThatCameWithTheTool) {
  EXPECT_EQ(varnel::ObservedUsbAccess().shippedRule,
            std::filesystem::canonical(VARNEL_BUILT_RULE).string());
}

struct ToneCase {
  const char *name;
  const char *mhz;
  const char *dbm;
  const char *printed;            // the tool's line
  std::vector<std::string> sent;  // the frames the instrument received
};

class VarnelTone : public testing::TestWithParam<ToneCase> {};

// The worked example image: 100 MHz has base level 10.00 - 0.69 dBm, 2450 MHz -3.50 - 0.455 dBm,
// 10 MHz 5.00 dBm (no correction below 28 MHz), and code c changes the level by -c dB.
INSTANTIATE_TEST_SUITE_P(
    WorkedExample, VarnelTone,
    testing::Values(
        ToneCase{"NearestCodeAt100Mhz",
                 "100",
                 "-5",
                 " 100.000000 MHz    -5 dBm  code 14  predicted   -4.69 dBm\n",
                 {"FREQ 10000000 100000000 Hz", "ATTN 14"}},
        // Exact 10 Hz steps: a float would have carried 2450 MHz as 2449999872 Hz.
        ToneCase{"ExactFrequencyAt2450Mhz",
                 "2450",
                 "-20",
                 "2450.000000 MHz   -20 dBm  code 16  predicted  -19.95 dBm\n",
                 {"FREQ 245000000 2450000000 Hz", "ATTN 16"}},
        // 2400.00083 MHz: a float would have carried 2400000768 Hz, the instrument 2400000760.
        ToneCase{"TenHzStepsAbove16Mhz",
                 "2400.00083",
                 "-20",
                 "2400.000830 MHz   -20 dBm  code  0  predicted   -0.46 dBm\n",
                 {"FREQ 240000083 2400000830 Hz", "ATTN 0"}},
        ToneCase{"AboveTheHighestLevelTakesCode0",
                 "10",
                 "20",
                 "  10.000000 MHz    20 dBm  code  0  predicted    5.00 dBm\n",
                 {"FREQ 1000000 10000000 Hz", "ATTN 0"}},
        ToneCase{"BelowTheLowestLevelTakesCode31",
                 "10",
                 "-40",
                 "  10.000000 MHz   -40 dBm  code 31  predicted  -26.00 dBm\n",
                 {"FREQ 1000000 10000000 Hz", "ATTN 31"}},
        // A decimal comma in the frequency, as in the window; the level as given, where the
        // window drops the fraction (-5 dBm would be code 14).
        ToneCase{"DecimalCommaAndTheLevelAsGiven",
                 "100,5",
                 "-5.9",
                 " 100.500000 MHz  -5.9 dBm  code 15  predicted   -5.69 dBm\n",
                 {"FREQ 10050000 100500000 Hz", "ATTN 15"}}),
    [](const testing::TestParamInfo<ToneCase> &info) { return info.param.name; });

TEST_P(VarnelTone, SetsTheChosenCodeAndPrintsWhatWentOut) {
  const ToneCase &tone = GetParam();
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const ToolRun run = session.Run({"tone", tone.mhz, tone.dbm, "--image", image});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, tone.printed);
  EXPECT_EQ(Decoded(session.Frames()), tone.sent);
}

TEST(VarnelToneWarning, ALevelNoCodeReachesIsNamedOnStderr) {
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const ToolRun missed = session.Run({"tone", "10", "-40", "--image", image});
  EXPECT_NE(missed.err.find("no attenuator code comes within 0.5 dB of -40 dBm"), std::string::npos)
      << missed.err;
  const ToolRun reached = session.Run({"tone", "100", "-5", "--image", image});
  EXPECT_EQ(reached.err, "");
}

// Reads the whole calibration memory (1024 commands at 5 ms or more: over 5 s).
TEST(VarnelToneFromInstrument, ReadsTheCalibrationMemoryBeforeTheTone) {
  ToolSession session;
  session.SetEnv("VARNEL_SIM_CALIBRATION", session.WriteFile("image.bin", ExampleImage()));
  const ToolRun run = session.Run({"tone", "100", "-5"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, " 100.000000 MHz    -5 dBm  code 14  predicted   -4.69 dBm\n");
  const std::vector<std::string> frames = Decoded(session.Frames());
  ASSERT_EQ(frames.size(), 1024u + 2u);
  EXPECT_EQ(frames.front(), "READ 0");
  EXPECT_EQ(frames[1023], "READ 4092");
  EXPECT_EQ(frames[1024], "FREQ 10000000 100000000 Hz");
  EXPECT_EQ(frames[1025], "ATTN 14");
}

TEST(VarnelToneFromInstrument, NoInstrumentFailsAndSendsNothing) {
  ToolSession session;
  session.SetEnv("VARNEL_SIM_FAULT", "absent");
  const ToolRun run = session.Run({"tone", "100", "-5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no instrument found"), std::string::npos) << run.err;
  EXPECT_TRUE(session.Frames().empty());
}

}  // namespace

namespace {

// --correction FILE: the level asked of the instrument is the one given plus the file's dB at the
// frequency (linear between lines, held beyond them). With the example image code c lowers the
// level at 100 MHz (9.31 dBm at code 0) by c dB.
struct CorrectionCase {
  const char *name;
  const char *mhz;
  const char *file;
  const char *attenuatorFrame;
};

class VarnelToneCorrection : public testing::TestWithParam<CorrectionCase> {};

TEST_P(VarnelToneCorrection, AsksForTheLevelPlusTheFilesDbAtTheFrequency) {
  const CorrectionCase &c = GetParam();
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const std::string file = session.WriteFile("flat.txt", c.file);
  const ToolRun run = session.Run({"tone", c.mhz, "-10", "--image", image, "--correction", file});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> frames = Decoded(session.Frames());
  ASSERT_EQ(frames.size(), 2u) << run.err;
  EXPECT_EQ(frames[1], c.attenuatorFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VarnelToneCorrection,
    testing::Values(
        // -10 dBm is code 19 uncorrected; 3 dB more is code 16.
        CorrectionCase{"OnePointHeldEverywhere", "100", "100;3\n", "ATTN 16"},
        CorrectionCase{"InterpolatedHalfWay", "100", "# cable\n50;2\n\n150 ; 4\n", "ATTN 16"},
        CorrectionCase{"HeldBelowTheFirstPoint", "100", "200;-2\n300;-8\n", "ATTN 21"},
        // 1.5 dB: -8.5 dBm lies nearest code 18 (-8.69 dBm).
        CorrectionCase{"DecimalCommaAndFractionalDb", "100", "99,5;1.4\n100,5;1.6\n", "ATTN 18"}),
    [](const testing::TestParamInfo<CorrectionCase> &info) { return info.param.name; });

struct CorrectionFileFault {
  const char *name;
  const char *file;
  const char *message;
};

class VarnelCorrectionFile : public testing::TestWithParam<CorrectionFileFault> {};

TEST_P(VarnelCorrectionFile, IsRefusedNamingTheLineAndWhyAndSendsNothing) {
  const CorrectionFileFault &c = GetParam();
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const std::string file = session.WriteFile("flat.txt", c.file);
  const ToolRun run = session.Run({"tone", "100", "-10", "--image", image, "--correction", file});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_TRUE(session.Frames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VarnelCorrectionFile,
    testing::Values(
        CorrectionFileFault{"NoSeparator", "100;1\n200 2\n", "line 2 of "},
        CorrectionFileFault{"FrequencyNotANumber", "abc;1\n", "the frequency \"abc\" is not"},
        CorrectionFileFault{"DbNotANumber", "# x\n100;1dB\n", "line 2 of "},
        CorrectionFileFault{"FrequencyOutsideTheBand", "100;1\n5000;1\n", "5000 MHz is outside"},
        CorrectionFileFault{"FrequencyTwice", "100;1\n100.000;2\n", "on an earlier line"},
        CorrectionFileFault{"DbBeyond100", "100;101\n", "lies outside -100.00 to 100.00 dB"},
        CorrectionFileFault{"NoPoint", "# nothing\n\n", "holds no correction"}),
    [](const testing::TestParamInfo<CorrectionFileFault> &info) { return info.param.name; });

TEST(VarnelCorrectionFile, AMissingFileIsNamedWithTheCause) {
  ToolSession session;
  const ToolRun run = session.Run({"tone", "100", "-10", "--correction", session.Path("none")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read the correction file " + session.Path("none") +
                         ": No such file or directory"),
            std::string::npos)
      << run.err;
}

}  // namespace
