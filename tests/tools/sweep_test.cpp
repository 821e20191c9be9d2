// varnel sweep freq | ampl | file: the tones reach the instrument in the window's order, on a
// grid of step times, and Ctrl-C ends a looping sweep with the last tone set whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tool_session.h"

namespace {

/// The tones in the log, one text per tone: "FREQ ... / ATTN n" pairs, or "ATTN n" alone for a
/// level step at the frequency the instrument had.
std::vector<std::string> Tones(const std::vector<LoggedFrame> &frames) {
  std::vector<std::string> tones;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const bool frequency = frames[i].decoded.starts_with("FREQ") && i + 1 < frames.size();
    tones.push_back(frequency ? frames[i].decoded + " / " + frames[i + 1].decoded
                              : frames[i].decoded);
    if (frequency) ++i;
  }
  return tones;
}

std::vector<std::string> OutputLines(const std::string &out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

class VarnelSweep : public testing::Test {
 protected:
  ToolSession session_;
  std::string image_ = session_.WriteFile("image.bin", ExampleImage());
};

TEST_F(VarnelSweep, FrequencySweepStepsUpToStopAndEnds) {
  // 102.5 is never reached: the tone after 102 would be 103.
  const ToolRun run = session_.Run({"sweep", "freq", "100", "102.5", "1", "--level", "-5",
                                    "--step-ms", "20", "--image", image_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tones(session_.ToneFrames()),
            (std::vector<std::string>{"FREQ 10000000 100000000 Hz / ATTN 14",
                                      "FREQ 10100000 101000000 Hz / ATTN 14",
                                      "FREQ 10200000 102000000 Hz / ATTN 14"}));
  EXPECT_EQ(OutputLines(run.out),
            (std::vector<std::string>{
                "     1  start   100.000000 MHz    -5 dBm  code 14  predicted   -4.69 dBm",
                "     2  step    101.000000 MHz    -5 dBm  code 14  predicted   -4.69 dBm",
                "     3  step    102.000000 MHz    -5 dBm  code 14  predicted   -4.69 dBm",
                "Sweep ended after 3 tones; the instrument keeps 102.000000 MHz at -5 dBm."}));
  EXPECT_EQ(run.err, "") << "every level was reached, yet something was said";
}

// 2400.000835 MHz goes out in whole 10 Hz steps, truncated: the instrument gets 240000083 steps
// (a float would have carried 2400000768 Hz), and the sweep's last words name that.
TEST_F(VarnelSweep, TheToneKeptIsTheOneTheInstrumentGot) {
  const ToolRun run = session_.Run({"sweep", "freq", "2400.000835", "2400.00084", "1", "--level",
                                    "-20", "--step-ms", "20", "--image", image_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tones(session_.ToneFrames()),
            (std::vector<std::string>{"FREQ 240000083 2400000830 Hz / ATTN 0"}));
  EXPECT_NE(run.out.find("the instrument keeps 2400.000830 MHz at -20 dBm."), std::string::npos)
      << run.out;
}

// A level step whose sum leaves the 32-bit range counts as beyond Stop: -12, 999999988,
// 1999999988, and then the end, where the sum would have been held at the type's limit for ever.
TEST_F(VarnelSweep, AStepBeyondTheLevelsRangeEndsTheSweep) {
  const ToolRun run = session_.Run({"sweep", "ampl", "-12", "2147483647", "1000000000", "--freq",
                                    "500", "--step-ms", "50", "--image", image_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(session_.ToneFrames().size(), 4u) << "a whole tone, then two level steps";
  EXPECT_NE(run.out.find("Sweep ended after 3 tones; the instrument keeps 500.000000 MHz at "
                         "1999999988 dBm."),
            std::string::npos)
      << run.out;
}

// The grid starts at the start tone's first frame, so the first interval is one step time like
// the others (the benchmark tool_sweep_timing measures how close each tick comes to its point).
TEST_F(VarnelSweep, TicksKeepToTheirGridFromTheStartTonesFirstFrame) {
  // Longer than a tone takes (35 ms), so that the ticks can come on time.
  constexpr std::int64_t kGridStepUs = 50'000;
  session_.Run(
      {"sweep", "freq", "100", "103", "1", "--level", "-5", "--step-ms", "50", "--image", image_});
  const std::vector<LoggedFrame> frames = session_.ToneFrames();
  ASSERT_EQ(frames.size(), 8u);
  for (std::size_t k = 1; k < 4; ++k) {
    EXPECT_GE(frames[2 * k].microseconds - frames[0].microseconds,
              static_cast<std::int64_t>(k) * kGridStepUs)
        << "tick " << k << " came early";
  }
}

// After the start tone each level step goes out as its attenuator command alone.
TEST_F(VarnelSweep, AmplitudeSweepStepsTheLevelAtOneFrequency) {
  // At 100 MHz the base level is 9.31 dBm and code c lowers it by c dB.
  const ToolRun run = session_.Run(
      {"sweep", "ampl", "-10", "-4", "3", "--freq", "100", "--step-ms", "20", "--image", image_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      Tones(session_.ToneFrames()),
      (std::vector<std::string>{"FREQ 10000000 100000000 Hz / ATTN 19", "ATTN 16", "ATTN 13"}));
}

TEST_F(VarnelSweep, FileSweepPlaysTheEntriesInOrder) {
  const std::string list = session_.WriteFile(
      "list.csv",
      "Frequency MHz;Level dBm\r\n100;-5\r\n2450;-20;marker\r\n 10\t; 0 \r\n\r\n200;x\r\n");
  const ToolRun run = session_.Run({"sweep", "file", list, "--step-ms", "20", "--image", image_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The empty line ends the list, and what follows it is not read; blanks around a number are
  // allowed (code 5 at 10 MHz: 5.00 - 5).
  EXPECT_EQ(Tones(session_.ToneFrames()),
            (std::vector<std::string>{"FREQ 10000000 100000000 Hz / ATTN 14",
                                      "FREQ 245000000 2450000000 Hz / ATTN 16",
                                      "FREQ 1000000 10000000 Hz / ATTN 5"}));
  EXPECT_NE(run.out.find("Sweep ended after 3 tones; the instrument keeps 10.000000 MHz at 0 dBm."),
            std::string::npos)
      << run.out;
}

struct MissedLevelCase {
  const char *name;
  std::vector<std::string> arguments;  // "@list.csv": three tones, two of them missed
  const char *firstMissed;             // the first tone that misses, as the warning names it
  std::size_t missed;                  // of the three tones
};

class VarnelSweepLevels : public testing::TestWithParam<MissedLevelCase> {};

// At 10 MHz the worked example reaches 5 down to -26 dBm; at 100 MHz 9.31 down to -21.69 dBm.
INSTANTIATE_TEST_SUITE_P(
    WorkedExample, VarnelSweepLevels,
    testing::Values(
        MissedLevelCase{"FrequencySweep",
                        {"sweep", "freq", "100", "102", "1", "--level", "20"},
                        "of 20 dBm at 100.000000 MHz; the nearest predicted level is 9.31 dBm.",
                        3},
        MissedLevelCase{"AmplitudeSweep",
                        {"sweep", "ampl", "-27", "-25", "1", "--freq", "10"},
                        "of -27 dBm at 10.000000 MHz; the nearest predicted level is -26.00 dBm.",
                        1},
        MissedLevelCase{"FileSweep",
                        {"sweep", "file", "@list.csv"},
                        "of -40 dBm at 10.000000 MHz; the nearest predicted level is -26.00 dBm.",
                        2}),
    [](const testing::TestParamInfo<MissedLevelCase> &info) { return info.param.name; });

TEST_P(VarnelSweepLevels, MissedLevelsAreMarkedWarnedOfAndCounted) {
  const MissedLevelCase &sweep = GetParam();
  ToolSession session;
  session.WriteFile("image.bin", ExampleImage());
  session.WriteFile("list.csv", "MHz;dBm\n100;-5\n10;-40\n10;20\n");
  std::vector<std::string> arguments = session.WithPaths(sweep.arguments);
  arguments.insert(arguments.end(), {"--step-ms", "20", "--image", session.Path("image.bin")});
  const ToolRun run = session.Run(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(std::string("warning: no attenuator code comes within 0.5 dB ") +
                         sweep.firstMissed),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(std::to_string(sweep.missed) +
                         " of 3 tones missed their level by more than 0.5 dB."),
            std::string::npos)
      << run.err;
  std::size_t marked = 0;
  for (const std::string &line : OutputLines(run.out)) {
    marked += line.ends_with("  not reached within 0.5 dB") ? 1 : 0;
  }
  EXPECT_EQ(marked, sweep.missed) << run.out;
}

TEST_F(VarnelSweep, CtrlCEndsALoopWithTheLastToneSetWhole) {
  const pid_t pid = session_.Start({"sweep", "freq", "100", "101", "1", "--level", "-5",
                                    "--step-ms", "20", "--loop", "--image", image_});
  // Five tones show that the loop wraps more than once.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (session_.ToneFrames().size() < 10 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGINT);
  const ToolRun run = session_.Finish(pid);
  EXPECT_EQ(run.status, 130) << run.err;

  const std::vector<LoggedFrame> frames = session_.ToneFrames();
  ASSERT_GE(frames.size(), 10u);
  ASSERT_EQ(frames.size() % 2, 0u) << "the last tone was cut short";
  const std::vector<std::string> tones = Tones(frames);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // The wrap tick sets the start tone again: 100, 101, 100, 101, ...
    EXPECT_EQ(tones[i], i % 2 == 0 ? "FREQ 10000000 100000000 Hz / ATTN 14"
                                   : "FREQ 10100000 101000000 Hz / ATTN 14")
        << "tone " << i;
  }
  const std::vector<std::string> lines = OutputLines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Sweep stopped after " + std::to_string(tones.size()) +
                              " tones; the instrument keeps " +
                              (tones.size() % 2 == 1 ? "100.000000" : "101.000000") +
                              " MHz at -5 dBm.");
  EXPECT_NE(lines[2].find("wrap"), std::string::npos) << lines[2];
}

TEST_F(VarnelSweep, AToneTheInstrumentDidNotTakeEndsTheSweepWithAnError) {
  // The instrument is unplugged after three frames: the second tone's attenuator command fails.
  session_.SetEnv("VARNEL_SIM_FAULT", "unplug-after=3");
  const ToolRun run = session_.Run(
      {"sweep", "freq", "100", "103", "1", "--level", "-5", "--step-ms", "20", "--image", image_});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("did not take the tone of 101.000000 MHz at -5 dBm"), std::string::npos)
      << run.err;
  // Only the start tone is reported as set; nothing claims the instrument keeps a tone.
  EXPECT_EQ(OutputLines(run.out),
            (std::vector<std::string>{
                "     1  start   100.000000 MHz    -5 dBm  code 14  predicted   -4.69 dBm"}));
}

}  // namespace
