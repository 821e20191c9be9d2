// What the tool does with a wrong command line or a file it cannot use: one clear message on
// stderr, a non-zero exit status, and no tone sent to the instrument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_session.h"
#include "varnel_version.h"

namespace {

// One refused command line: its arguments, the exit status it must end with, and a piece of the
// message. Each instantiation below feeds a list of these to the one test body,
// SaysWhyAndSendsNothing, and names each case by its name field.
struct RefusedCase {
  const char *name;
  // "@" alone stands for the session folder itself, as the folder cases use it. A name under a
  // folder never created, such as "@nowhere/image.bin", points where nothing exists.
  std::vector<std::string> arguments;  // "@name": the file `name` in the session's folder
  // 2 for a usage error, 1 for a file or driver failure, following the groups below.
  int status;
  // Matched as a substring of stderr, so a case may name only the distinctive part of a longer
  // message.
  const char *message;  // part of what stderr must say
};

// Empty fixture: all state lives in the ToolSession built inside the test body, so cases share
// nothing.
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
        RefusedCase{
            "SweepStepTimeTooLarge",
            {"sweep", "freq", "100", "102", "1", "--level", "-5", "--step-ms", "99999999999999"},
            2,
            "--step-ms 99999999999999 is too large: at most 4294967295."},
        RefusedCase{"ToneFrequencyOf100000Digits",
                    {"tone", std::string(100000, '9'), "-5", "--image", "@image.bin"},
                    2,
                    "MHZ 9999999999999999999999999999999999999999... (100000 characters) MHz is "
                    "outside the calibrated range, 0 MHz to below 4415 MHz."},
        RefusedCase{"SweepStepTimeOf100000Digits",
                    {"sweep", "file", "@list.csv", "--step-ms", std::string(100000, '9')},
                    2,
                    "(100000 characters) is too large"},
        RefusedCase{"SweepNegativeStepTime",
                    {"sweep", "freq", "100", "102", "1", "--level", "-5", "--step-ms", "-3"},
                    2,
                    "--step-ms \"-3\" is not a whole number of milliseconds"},
        RefusedCase{"AmplitudeStepBelowOneDb",
                    {"sweep", "ampl", "-10", "0", "0", "--freq", "100", "--step-ms", "20"},
                    2,
                    "STEP 0 dB is less than the least step, 1 dB."},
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
    [](const testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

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
                    "its folder is missing or not writable"},
        RefusedCase{"SaveOntoAFolder", {"cal", "save", "@"}, 1, "is a folder, not a file"},
        RefusedCase{"ImageIsAFolder",
                    {"cal", "dump", "--image", "@"},
                    1,
                    "is a folder, not a calibration image"},
        RefusedCase{"ListIsAFolder",
                    {"plan", "@", "--image", "@image.bin"},
                    1,
                    "is a folder, not a sweep list file"},
        RefusedCase{"ListIsADevice",
                    {"sweep", "file", "/dev/zero", "--step-ms", "20", "--image", "@image.bin"},
                    1,
                    "/dev/zero is a device, a pipe or a socket, not a sweep list file."},
        RefusedCase{"ListIsAPipe",
                    {"plan", "@fifo.csv", "--image", "@image.bin"},
                    1,
                    "fifo.csv is a device, a pipe or a socket, not a sweep list file."},
        RefusedCase{"ListFrequencyNotANumber",
                    {"plan", "@badfrequency.csv", "--image", "@image.bin"},
                    1,
                    "line 2 of"},
        RefusedCase{"ListLevelNotANumber",
                    {"sweep", "file", "@badlevel.csv", "--step-ms", "20", "--image", "@image.bin"},
                    1,
                    "badlevel.csv: the level \"-5,5\" is not a number of dBm."},
        RefusedCase{
            "ListLevelMissing", {"plan", "@nolevel.csv", "--image", "@image.bin"}, 1, "line 3 of"},
        RefusedCase{"ListFrequencyAtTheLimit",
                    {"plan", "@limit.csv", "--image", "@image.bin"},
                    1,
                    "limit.csv: the frequency 4415 MHz is outside the calibrated range"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

// A value is taken as given or refused, never changed: the amplitude sweep steps in whole dBm, so
// a fraction there is refused (the window would drop it), as is a level no double can hold.
INSTANTIATE_TEST_SUITE_P(
    LevelsAsTyped, VarnelRefuses,
    testing::Values(
        RefusedCase{"AmplitudeStartWithAFraction",
                    {"sweep", "ampl", "-10.5", "0", "1", "--freq", "100", "--step-ms", "20"},
                    2,
                    "START -10.5 dBm is not a whole number of dBm"},
        RefusedCase{"AmplitudeStopWithAFraction",
                    {"sweep", "ampl", "-10", "0.25", "1", "--freq", "100", "--step-ms", "20"},
                    2,
                    "STOP 0.25 dBm is not a whole number of dBm"},
        RefusedCase{"AmplitudeStepWithAFraction",
                    {"sweep", "ampl", "-10", "0", "1.5", "--freq", "100", "--step-ms", "20"},
                    2,
                    "STEP 1.5 dBm is not a whole number of dBm"},
        RefusedCase{"AmplitudeStartBeyond32Bits",
                    {"sweep", "ampl", "-3000000000", "0", "1", "--freq", "100", "--step-ms", "20"},
                    2,
                    "START -3000000000 dBm lies outside -2147483648 to 2147483647 dBm."},
        RefusedCase{"ToneLevelOfMoreDigitsThanADouble",
                    {"tone", "100", std::string(400, '9'), "--image", "@image.bin"},
                    2,
                    "(400 characters) dBm has more digits than a level can be held in."},
        RefusedCase{"FrequencySweepLevelOfMoreDigitsThanADouble",
                    {"sweep", "freq", "100", "102", "1", "--level", "-" + std::string(400, '9'),
                     "--step-ms", "20", "--image", "@image.bin"},
                    2,
                    "has more digits than a level can be held in."},
        RefusedCase{"ListLevelOfMoreDigitsThanADouble",
                    {"sweep", "file", "@hugelevel.csv", "--step-ms", "20", "--image", "@image.bin"},
                    1,
                    "line 3 of "},
        RefusedCase{"StepTimeWithAFraction",
                    {"sweep", "file", "@list.csv", "--step-ms", "2.5", "--image", "@image.bin"},
                    2,
                    "--step-ms \"2.5\" is not a whole number of milliseconds"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

// Every number argument, 100,000 characters long: once a crash, as the check of its form
// recursed once per character.
std::vector<RefusedCase> LongNumberCases() {
  // 100,000 ones followed by an x gives 100,001 characters that cannot be read as a number at all.
  // So each case is refused by the check of form rather than by a range, and the expected message
  // shows the first ten characters and the length.
  const std::string longText = std::string(100000, '1') + "x";
  // Each entry names a case and its command line, with "#" where the long text goes, one numeric
  // argument per case.
  const std::vector<std::pair<const char *, std::vector<std::string>>> commands = {
      {"ToneFrequency", {"tone", "#", "-5"}},
      {"ToneLevel", {"tone", "100", "#"}},
      {"FrequencySweepStart",
       {"sweep", "freq", "#", "102", "1", "--level", "-5", "--step-ms", "20"}},
      {"FrequencySweepStop",
       {"sweep", "freq", "100", "#", "1", "--level", "-5", "--step-ms", "20"}},
      {"FrequencySweepStep",
       {"sweep", "freq", "100", "102", "#", "--level", "-5", "--step-ms", "20"}},
      {"FrequencySweepLevel",
       {"sweep", "freq", "100", "102", "1", "--level", "#", "--step-ms", "20"}},
      {"FrequencySweepStepTime",
       {"sweep", "freq", "100", "102", "1", "--level", "-5", "--step-ms", "#"}},
      {"AmplitudeSweepStart", {"sweep", "ampl", "#", "0", "1", "--freq", "100", "--step-ms", "20"}},
      {"AmplitudeSweepStop",
       {"sweep", "ampl", "-10", "#", "1", "--freq", "100", "--step-ms", "20"}},
      {"AmplitudeSweepStep",
       {"sweep", "ampl", "-10", "0", "#", "--freq", "100", "--step-ms", "20"}},
      {"AmplitudeSweepFrequency",
       {"sweep", "ampl", "-10", "0", "1", "--freq", "#", "--step-ms", "20"}},
      {"AmplitudeSweepStepTime",
       {"sweep", "ampl", "-10", "0", "1", "--freq", "100", "--step-ms", "#"}},
      {"FileSweepStepTime", {"sweep", "file", "@list.csv", "--step-ms", "#"}},
      {"PlanFrequency", {"plan", "--freq", "#", "--level", "-5"}},
      {"PlanLevel", {"plan", "--freq", "100", "--level", "#"}},
  };
  std::vector<RefusedCase> cases;
  for (const auto &[name, words] : commands) {
    // All these are usage errors, status 2, and expect the same shortened text ending in "is not".
    RefusedCase refused{name, words, 2, "1111111111... (100001 characters)\" is not"};
    // Replaces only the placeholder; the other words stay as written.
    for (std::string &word : refused.arguments) word = word == "#" ? longText : word;
    // The image is appended after the placeholder, so each command line is otherwise complete and
    // the refusal rests on the long number alone.
    refused.arguments.insert(refused.arguments.end(), {"--image", "@image.bin"});
    cases.push_back(std::move(refused));
  }
  return cases;
}

// ValuesIn takes the built vector; the name lambda gives each case its table name, and gtest needs
// these names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(LongNumbers, VarnelRefuses, testing::ValuesIn(LongNumberCases()),
                         [](const testing::TestParamInfo<RefusedCase> &info) {
                           return info.param.name;
                         });

// Every fixture file is written for every case, whichever one it uses, so any argument list can
// name any of them.
TEST_P(VarnelRefuses, SaysWhyAndSendsNothing) {
  // The case for this run, from whichever instantiation produced it.
  const RefusedCase &refused = GetParam();
  ToolSession session;
  // image.bin is a default-constructed TestImage; the cases using it are refused for their own
  // arguments.
  session.WriteFile("image.bin", TestImage{});
  // 100 bytes, for ImageTooShort's message "holds 100 bytes, not 4096 bytes".
  session.WriteFile("short.bin", std::vector<std::uint8_t>(100, 0));
  // One byte over kCalibrationImageSize, the smallest image the too-long check must refuse.
  session.WriteFile("long.bin", std::vector<std::uint8_t>(varnel::kCalibrationImageSize + 1, 0));
  // One valid entry, for cases that need a readable list and fail elsewhere.
  session.WriteFile("list.csv", "MHz;dBm\n100;-5\n");
  session.WriteFile("noseparator.csv", "MHz;dBm\n100;-5\n200\n300;-5\n");
  // Only a header line, so there are no entries.
  session.WriteFile("header.csv", "MHz;dBm\n");
  session.WriteFile("toohigh.csv", "MHz;dBm\n100;-5\n4500;-5\n");
  session.WriteFile("badfrequency.csv", "MHz;dBm\n100MHz;-5\n");
  // "-5,5" uses a comma where a point is needed; the message quotes it as written.
  session.WriteFile("badlevel.csv", "MHz;dBm\n100;-5\n200;-5,5\n");
  session.WriteFile("nolevel.csv", "MHz;dBm\n100;-5\n200;\n");
  session.WriteFile("hugelevel.csv", "MHz;dBm\n100;-5\n200;" + std::string(400, '9') + "\n");
  session.WriteFile("limit.csv", "MHz;dBm\n4414.99999;-5\n4415;-5\n");
  // A named pipe for ListIsAPipe. Opening a FIFO for reading waits for a writer, so the tool has
  // to refuse it by its file type for the case to end.
  ASSERT_EQ(mkfifo(session.Path("fifo.csv").c_str(), 0600), 0);
  // WithPaths turns "@name" words into paths in the session folder, matching the files written
  // above.
  const ToolRun run = session.Run(session.WithPaths(refused.arguments));
  // Status is checked first, and stderr is printed with any mismatch so the message of a wrong
  // code shows.
  EXPECT_EQ(run.status, refused.status) << run.err;
  // The expected message must appear somewhere in stderr.
  EXPECT_NE(run.err.find(refused.message), std::string::npos) << run.err;
  // No frame at all may reach the instrument, so a refusal has to come before anything is sent to
  // it.
  EXPECT_TRUE(session.Frames().empty()) << "a frame reached the instrument";
}

// The library names the driver and the reason in one line; the tool adds no second one, and a
// command that needs no instrument never loads a driver, so says nothing of it.
TEST(VarnelDriver, ADriverThatCannotBeLoadedIsNamedOnceAndOnlyWhenNeeded) {
  // Each run in this test uses the same session and the same missing driver path.
  ToolSession session;
  // Points the driver path at a file that does not exist in the session folder.
  session.SetEnv("VARNEL_D2XX", session.Path("no-such-driver.so"));
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const std::string list = session.WriteFile("list.csv", "MHz;dBm\n100;-5\n");
  // These three reach for the instrument; "cal dump" without --image reads the calibration from
  // it.
  for (const std::vector<std::string> &needsDriver :
       {std::vector<std::string>{"tone", "100", "-5", "--image", image},
        std::vector<std::string>{"devices"}, std::vector<std::string>{"cal", "dump"}}) {
    const ToolRun run = session.Run(needsDriver);
    // Status 1: the command line is right, but the driver cannot be used.
    EXPECT_EQ(run.status, 1) << needsDriver[0];
    // The message starts with the tool's name and the exact driver path, then the library's reason
    // after the colon.
    EXPECT_TRUE(run.err.starts_with("varnel: cannot load the D2XX driver " +
                                    session.Path("no-such-driver.so") + ": "))
        << run.err;
    // The only newline is the last character, so the whole message is one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line:\n" << run.err;
  }
  // These never touch the instrument, so the missing driver must not affect them.
  for (const std::vector<std::string> &needsNone :
       {std::vector<std::string>{"plan", list, "--image", image},
        std::vector<std::string>{"cal", "dump", "--image", image},
        std::vector<std::string>{"cal", "plot", "levels.png", "--image", image},
        std::vector<std::string>{"tone", "--help"}, std::vector<std::string>{"--version"}}) {
    const ToolRun run = session.Run(needsNone);
    // Status 0, with stderr shown if it is not.
    EXPECT_EQ(run.status, 0) << needsNone[0] << ": " << run.err;
    // Nothing on stderr, so the driver is not even mentioned.
    EXPECT_EQ(run.err, "") << needsNone[0];
  }
}

// VARNEL_VERSION is a string literal joined to the text around it at compile time.
TEST(VarnelVersion, PrintsTheProjectsVersion) {
  ToolSession session;
  const ToolRun run = session.Run({"--version"});
  EXPECT_EQ(run.status, 0);
  // The output is exactly this one line.
  EXPECT_EQ(run.out, "varnel " VARNEL_VERSION "\n");
}

// Runs the separate calgen program; its options must be recognised as options, never taken as the
// IMAGE file name.
TEST(VarnelCalgen, HelpPrintsTheUsageAndWritesNoFile) {
  ToolSession session;
  const ToolRun help = session.RunProgram(VARNEL_CALGEN, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Help goes to standard output with status 0.
  EXPECT_TRUE(help.out.starts_with("usage: varnel_calgen IMAGE.bin [IMAGE.inc]\n")) << help.out;
  const ToolRun unknown = session.RunProgram(VARNEL_CALGEN, {"--frobnicate"});
  // An unknown option is a usage error, status 2, as in the main tool.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown option --frobnicate"), std::string::npos) << unknown.err;
  // Neither option left a file named after itself.
  EXPECT_FALSE(std::filesystem::exists(session.Path("--help")));
  EXPECT_FALSE(std::filesystem::exists(session.Path("--frobnicate")));
}

TEST(VarnelHelp, EveryCommandExplainsItself) {
  // The commands and sub-commands checked here, each run with --help.
  const std::vector<std::vector<std::string>> commands = {
      {"devices"},     {"tone"},        {"sweep", "freq"}, {"sweep", "ampl"}, {"sweep", "file"},
      {"cal", "dump"}, {"cal", "save"}, {"cal", "plot"},   {"plan"}};
  ToolSession session;
  // Taken by copy, so pushing --help leaves the table unchanged.
  for (std::vector<std::string> command : commands) {
    // "sweep freq" for two-word commands, "plan" for one-word ones.
    std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
    command.push_back("--help");
    const ToolRun run = session.Run(command);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_TRUE(run.out.starts_with("usage: varnel " + name)) << run.out;
    // More than 200 characters, so a bare usage line alone fails.
    EXPECT_GT(run.out.size(), 200u) << name << " explains too little";
  }
  // The overview, plain --help, must succeed and list each command.
  const ToolRun overview = session.Run({"--help"});
  EXPECT_EQ(overview.status, 0);
  for (const char *name : {"devices", "tone", "sweep freq", "sweep ampl", "sweep file", "cal dump",
                           "cal save", "cal plot", "plan"}) {
    // Each name is looked for with two spaces before and one after, as the overview lists it.
    EXPECT_NE(overview.out.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  // The plot help states the PNG-only rule that PlotAsSvg enforces.
  EXPECT_NE(session.Run({"cal", "plot", "--help"}).out.find("PNG only"), std::string::npos);
  // As the check: 4415 MHz itself is refused (ToneBeyondTheCalibration).
  EXPECT_NE(session.Run({"tone", "--help"}).out.find("from 0 MHz to below 4415 MHz"),
            std::string::npos);
}

}  // namespace
