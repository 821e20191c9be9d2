// What the tool does with a wrong command line or a file it cannot use: one clear message on
// stderr, a non-zero exit status, and no tone sent to the instrument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_session.h"

namespace {

struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;  // "@name": the file `name` in the session's folder
  int status;
  const char* message;  // part of what stderr must say
};

class VarnelRefuses : public testing::TestWithParam<RefusedCase> {};

// Usage errors (status 2): the command line is wrong.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, VarnelRefuses,
    testing::Values(
        RefusedCase{"NoCommand", {}, 2, "usage: varnel <command>"},
        RefusedCase{"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
        RefusedCase{"GroupWithoutItsCommand", {"cal"}, 2, "'cal' needs one of these"},
        RefusedCase{"ToneTooFewArguments", {"tone", "100"}, 2, "too few arguments"},
        RefusedCase{"ToneTooManyArguments", {"tone", "100", "-5", "7"}, 2, "too many arguments"},
        RefusedCase{"ToneFrequencyNotANumber",
                    {"tone", "abc", "-5", "--image", "@image.bin"},
                    2,
                    "MHZ \"abc\" is not a frequency in MHz"},
        RefusedCase{"ToneTrailingText",
                    {"tone", "100MHz", "-5", "--image", "@image.bin"},
                    2,
                    "is not a frequency in MHz"},
        RefusedCase{"ToneLevelNotANumber",
                    {"tone", "100", "-5dB", "--image", "@image.bin"},
                    2,
                    "DBM \"-5dB\" is not a level in dBm"},
        RefusedCase{"ToneLevelWithComma",
                    {"tone", "100", "-5,5", "--image", "@image.bin"},
                    2,
                    "is not a level in dBm"},
        RefusedCase{"ToneNegativeFrequency",
                    {"tone", "-1", "-5", "--image", "@image.bin"},
                    2,
                    "outside the calibrated range"},
        RefusedCase{"ToneBeyondTheCalibration",
                    {"tone", "4415", "-5", "--image", "@image.bin"},
                    2,
                    "outside the calibrated range"},
        RefusedCase{"UnknownOption", {"tone", "100", "-5", "--bogus"}, 2, "unknown option --bogus"},
        RefusedCase{
            "OptionWithoutValue", {"tone", "100", "-5", "--image"}, 2, "--image needs a value"},
        RefusedCase{"OptionTwice",
                    {"tone", "100", "-5", "--image", "@image.bin", "--image", "@image.bin"},
                    2,
                    "--image is given twice"},
        RefusedCase{"SweepStartAboveStop",
                    {"sweep", "freq", "102", "100", "1", "--level", "-5", "--step-ms", "20"},
                    2,
                    "START lies above STOP"},
        RefusedCase{
            "SweepStepBelowOneHz",
            {"sweep", "freq", "100", "102", "0.0000001", "--level", "-5", "--step-ms", "20"},
            2,
            "STEP must be at least 1 Hz"},
        RefusedCase{"SweepWithoutLevel",
                    {"sweep", "freq", "100", "102", "1", "--step-ms", "20"},
                    2,
                    "missing --level DBM"},
        RefusedCase{"SweepWithoutStepTime",
                    {"sweep", "freq", "100", "102", "1", "--level", "-5"},
                    2,
                    "missing --step-ms N"},
        RefusedCase{"SweepNegativeStepTime",
                    {"sweep", "freq", "100", "102", "1", "--level", "-5", "--step-ms", "-3"},
                    2,
                    "--step-ms \"-3\" is not a whole number of milliseconds"},
        RefusedCase{"AmplitudeStepBelowOneDb",
                    {"sweep", "ampl", "-10", "0", "0.5", "--freq", "100", "--step-ms", "20"},
                    2,
                    "STEP must be at least 1 dBm"},
        RefusedCase{"AmplitudeSweepFrequencyOutOfRange",
                    {"sweep", "ampl", "-10", "0", "1", "--freq", "5000", "--step-ms", "20"},
                    2,
                    "--freq 5000 MHz is outside the calibrated range"},
        RefusedCase{"PlanListAndSingleTone",
                    {"plan", "@list.csv", "--freq", "100", "--level", "-5"},
                    2,
                    "give either a sweep list file or --freq MHZ and --level DBM"},
        RefusedCase{"PlanNothingToPlan", {"plan", "--image", "@image.bin"}, 2, "give either"},
        RefusedCase{
            "PlotAsSvg", {"cal", "plot", "out.svg", "--image", "@image.bin"}, 2, "PNG only"},
        RefusedCase{"DevicesTakeNoImage",
                    {"devices", "--image", "@image.bin"},
                    2,
                    "unknown option --image"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Failures (status 1): the command line is right, but a file or the driver cannot be used.
INSTANTIATE_TEST_SUITE_P(
    Files, VarnelRefuses,
    testing::Values(
        RefusedCase{
            "ImageMissing", {"tone", "100", "-5", "--image", "@missing.bin"}, 1, "cannot open"},
        RefusedCase{"ImageTooShort",
                    {"tone", "100", "-5", "--image", "@short.bin"},
                    1,
                    "is not a calibration image: it holds 100 bytes, not 4096 bytes"},
        RefusedCase{"ImageTooLong",
                    {"cal", "dump", "--image", "@long.bin"},
                    1,
                    "holds more than 4096 bytes"},
        RefusedCase{"ListMissing",
                    {"sweep", "file", "@missing.csv", "--step-ms", "20"},
                    1,
                    "was not found"},
        RefusedCase{
            "ListLineWithoutSeparator",
            {"sweep", "file", "@noseparator.csv", "--step-ms", "20", "--image", "@image.bin"},
            1,
            "Line 3 of"},
        RefusedCase{"ListWithoutEntries",
                    {"plan", "@header.csv", "--image", "@image.bin"},
                    1,
                    "holds no sweep list entry"},
        RefusedCase{"ListFrequencyOutOfRange",
                    {"sweep", "file", "@toohigh.csv", "--step-ms", "20", "--image", "@image.bin"},
                    1,
                    "line 3 of"},
        RefusedCase{"SaveIntoMissingFolder",
                    {"cal", "save", "@nowhere/image.bin"},
                    1,
                    "its folder is missing or not writable"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_P(VarnelRefuses, SaysWhyAndSendsNothing) {
  const RefusedCase& refused = GetParam();
  ToolSession session;
  session.WriteFile("image.bin", std::vector<std::uint8_t>(4096, 0));
  session.WriteFile("short.bin", std::vector<std::uint8_t>(100, 0));
  session.WriteFile("long.bin", std::vector<std::uint8_t>(4097, 0));
  session.WriteFile("list.csv", "MHz;dBm\n100;-5\n");
  session.WriteFile("noseparator.csv", "MHz;dBm\n100;-5\n200\n300;-5\n");
  session.WriteFile("header.csv", "MHz;dBm\n");
  session.WriteFile("toohigh.csv", "MHz;dBm\n100;-5\n4500;-5\n");
  std::vector<std::string> arguments;
  for (const std::string& word : refused.arguments) {
    arguments.push_back(word.starts_with('@') ? session.Path(word.substr(1)) : word);
  }
  const ToolRun run = session.Run(arguments);
  EXPECT_EQ(run.status, refused.status) << run.err;
  EXPECT_NE(run.err.find(refused.message), std::string::npos) << run.err;
  EXPECT_TRUE(session.Frames().empty()) << "a frame reached the instrument";
}

TEST(VarnelDriver, ADriverThatCannotBeLoadedIsNamed) {
  ToolSession session;
  session.SetEnv("VARNEL_D2XX", session.Path("no-such-driver.so"));
  const ToolRun run = session.Run({"tone", "100", "-5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no-such-driver.so could not be loaded"), std::string::npos) << run.err;
}

TEST(VarnelHelp, EveryCommandExplainsItself) {
  const std::vector<std::vector<std::string>> commands = {
      {"devices"},     {"tone"},        {"sweep", "freq"}, {"sweep", "ampl"}, {"sweep", "file"},
      {"cal", "dump"}, {"cal", "save"}, {"cal", "plot"},   {"plan"}};
  ToolSession session;
  for (std::vector<std::string> command : commands) {
    std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
    command.push_back("--help");
    const ToolRun run = session.Run(command);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_TRUE(run.out.starts_with("usage: varnel " + name)) << run.out;
    EXPECT_GT(run.out.size(), 200u) << name << " explains too little";
  }
  const ToolRun overview = session.Run({"--help"});
  EXPECT_EQ(overview.status, 0);
  for (const char* name : {"devices", "tone", "sweep freq", "sweep ampl", "sweep file", "cal dump",
                           "cal save", "cal plot", "plan"}) {
    EXPECT_NE(overview.out.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  EXPECT_NE(session.Run({"cal", "plot", "--help"}).out.find("PNG only"), std::string::npos);
}

}  // namespace
