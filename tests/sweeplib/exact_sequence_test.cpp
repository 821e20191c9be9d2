// The exact-unit sequences a server runs: the engine's stepping rules carried through 10 Hz
// steps, fractional levels and a dwell per point.
#include "exact_sequence.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using std::chrono::milliseconds;
using sweeplib::ExactSequence;
using sweeplib::ExactTone;

struct Played {
  std::vector<std::uint32_t> tenHzSteps;
  std::vector<double> dbm;
  std::vector<std::chrono::nanoseconds> dwell;
  bool ended = false;
};

/// The start tone and up to `ticks` ticks after it.
Played Play(ExactSequence &sequence, int ticks) {
  Played played;
  std::optional<ExactTone> tone = sequence.Start();
  for (int tick = 0; tone && tick <= ticks; ++tick) {
    played.tenHzSteps.push_back(tone->tenHzSteps);
    played.dbm.push_back(tone->dbm);
    played.dwell.push_back(tone->dwell);
    if (tick < ticks) tone = sequence.Tick();
  }
  played.ended = !tone;
  return played;
}

TEST(ExactSequence, AFrequencySweepStepsIn10HzUnitsAndEndsOrLoopsAfterStop) {
  for (const bool loop : {false, true}) {
    const auto sequence = sweeplib::FrequencySequence(
        {100'000'000, 130'500'000, 10'000'000, -12.5, milliseconds(10), loop});
    const Played played = Play(*sequence, 4);
    std::vector<std::uint32_t> expected{10'000'000, 11'000'000, 12'000'000, 13'000'000};
    if (loop) expected.push_back(10'000'000);  // the start again
    EXPECT_EQ(played.tenHzSteps, expected) << "loop " << loop;
    EXPECT_EQ(played.ended, !loop);
    EXPECT_EQ(played.dbm.front(), -12.5);
  }
}

TEST(ExactSequence, ALevelSweepStepsWholeDbmAtOneFrequency) {
  const auto sequence = sweeplib::LevelSequence({-20, -17, 2, 100'000'000, milliseconds(0), false});
  const Played played = Play(*sequence, 2);
  EXPECT_EQ(played.dbm, (std::vector<double>{-20, -18}));
  EXPECT_EQ(played.tenHzSteps, (std::vector<std::uint32_t>{100'000'000, 100'000'000}));
  EXPECT_TRUE(played.ended);
}

// One level for every point, one dwell per point: a loop starts over with point 0's dwell.
TEST(ExactSequence, AListSharesASingleLevelAndKeepsEachPointsDwell) {
  const auto sequence = sweeplib::ListSequence(
      {{1'000'000, 2'000'000}, {-7.25}, {milliseconds(10), milliseconds(30)}, true});
  const Played played = Play(*sequence, 2);
  EXPECT_EQ(played.tenHzSteps, (std::vector<std::uint32_t>{1'000'000, 2'000'000, 1'000'000}));
  EXPECT_EQ(played.dbm, (std::vector<double>{-7.25, -7.25, -7.25}));
  EXPECT_EQ(played.dwell, (std::vector<std::chrono::nanoseconds>{milliseconds(10), milliseconds(30),
                                                                 milliseconds(10)}));
  EXPECT_FALSE(played.ended);
}

}  // namespace
