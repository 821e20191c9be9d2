// The sweep engine as the window drives it: what each step sets, what the Current texts show,
// which texts it reads at every tick, and the same sweeps from the runner's own state.
#include "sweep_engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace sweeplib {
namespace {

/// One step as seen from outside: the action, the tone, and the Current texts after it.
struct Seen {
  SweepAction action;
  Tone tone;
  std::string frequency;
  std::string amplitude;
  // The defaulted comparison lets EXPECT_EQ compare whole lists of steps; it needs SweepAction and
  // Tone to be comparable too.
  bool operator==(const Seen &) const = default;
};

// gtest prints this on a failed expectation; the action appears as its integer value.
std::ostream &operator<<(std::ostream &out, const Seen &seen) {
  return out << static_cast<int>(seen.action) << " " << seen.tone.hz << " Hz " << seen.tone.dbm
             << " dBm, shown '" << seen.frequency << "' '" << seen.amplitude << "'";
}

// Copies the texts as they stand right after the step, so a later step cannot change what this one
// showed.
Seen See(const SweepStep &step, const CurrentTexts &current) {
  return {step.action, step.tone, current.frequency, current.amplitude};
}

constexpr SweepAction kNext = SweepAction::kSetNext;
constexpr SweepAction kWrap = SweepAction::kWrapToStart;
constexpr SweepAction kStop = SweepAction::kStop;

TEST(SingleTone, ShowsTheTextsAsTypedAndSetsTheirValues) {
  CurrentTexts current{"old", "old"};
  // The decimal comma is read, giving 100500000 Hz; " -7.9" becomes -7 dBm, not -8.
  EXPECT_EQ(SingleTone("100,5 MHz", " -7.9", current), (Tone{100500000, -7}));
  EXPECT_EQ(current.frequency, "100,5 MHz");
  EXPECT_EQ(current.amplitude, " -7.9");
}

TEST(FrequencySweep, StartsShowsEachStepWrapsAndLeavesTheLevelTextAlone) {
  const SteppedSweepTexts texts{"100", "101", "0.5", "-10", true};
  FrequencySweep sweep;
  CurrentTexts current;
  std::vector<Seen> seen{See(sweep.Start(texts, current), current)};
  for (int tick = 0; tick < 3; ++tick) {
    // Overwritten before each tick to show that a started frequency sweep never rewrites the
    // amplitude text.
    current.amplitude = "shown by another sweep";
    seen.push_back(See(sweep.Tick(texts, current), current));
  }
  // The start shows the start text as typed, and each step shows MHz with six decimals. 101 plus
  // 0.5 would pass 101, so the third tick wraps and writes "100" again.
  const std::vector<Seen> expected = {
      {kWrap, {100000000, -10}, "100", "-10"},
      {kNext, {100500000, -10}, "100.500000", "shown by another sweep"},
      {kNext, {101000000, -10}, "101.000000", "shown by another sweep"},
      {kWrap, {100000000, -10}, "100", "shown by another sweep"},
  };
  EXPECT_EQ(seen, expected);
}

TEST(FrequencySweep, ReadsTheFieldsAgainAtEveryTick) {
  SteppedSweepTexts texts{"100", "200", "1", "-10", false};
  FrequencySweep sweep;
  CurrentTexts current;
  sweep.Start(texts, current);
  // Changed after Start: the next tick reads step 10 and level -20, giving 110 MHz at -20 dBm,
  // while the shown amplitude keeps the -10 written at the start.
  texts.step = "10";
  texts.fixed = "-20";
  EXPECT_EQ(See(sweep.Tick(texts, current), current),
            (Seen{kNext, {110000000, -20}, "110.000000", "-10"}));
  // 110 plus 10 passes the lowered stop of 115, so without loop the tick stops and returns an
  // empty tone.
  texts.stop = "115";
  EXPECT_EQ(See(sweep.Tick(texts, current), current), (Seen{kStop, {}, "110.000000", "-10"}))
      << "the end leaves the texts on the last tone";
}

TEST(FrequencySweep, KeepsTheHertzItWroteAndReadsOtherTextsAsTyped) {
  // "0.000249" reads back as 248 Hz; the sweep goes on from the 249 Hz it wrote.
  const SteppedSweepTexts texts{"0.000248", "1", "0.000001", "0", false};
  FrequencySweep sweep;
  CurrentTexts current;
  sweep.Start(texts, current);
  EXPECT_EQ(sweep.Tick(texts, current).tone.hz, 249);
  EXPECT_EQ(current.frequency, "0.000249");
  // Had it parsed its own "0.000249", it would get 248 and produce 249 a second time.
  EXPECT_EQ(sweep.Tick(texts, current).tone.hz, 250);
  current.frequency = "0.000249 ";  // changed by someone else: read as typed, 248 Hz
  // The shown text no longer matches what the sweep wrote, so it is parsed: 248 Hz plus the 1 Hz
  // step.
  EXPECT_EQ(sweep.Tick(texts, current).tone.hz, 249);
  // After a start the start text is read as typed too.
  sweep.Start({"0.000249", "1", "0.000001", "0", false}, current);
  EXPECT_EQ(sweep.Tick(texts, current).tone.hz, 249);
}

TEST(AmplitudeSweep, StartsShowsEachStepAndEndsOrWraps) {
  for (const bool loop : {false, true}) {
    const SteppedSweepTexts texts{"-30", "-20", "5", "500", loop};
    CurrentTexts current;
    // Called without an object, so each tick works only from the texts and the Current texts
    // passed in.
    std::vector<Seen> seen{See(AmplitudeSweep::Start(texts, current), current)};
    for (int tick = 0; tick < 3; ++tick) {
      current.frequency = "shown by another sweep";
      seen.push_back(See(AmplitudeSweep::Tick(texts, current), current));
    }
    // -30 plus 5 twice reaches -20, and the next step would pass it. A loop then wraps to -30;
    // otherwise the sweep stops and "-20" stays shown.
    const std::vector<Seen> expected = {
        {kWrap, {500000000, -30}, "500", "-30"},
        {kNext, {500000000, -25}, "shown by another sweep", "-25"},
        {kNext, {500000000, -20}, "shown by another sweep", "-20"},
        loop ? Seen{kWrap, {500000000, -30}, "shown by another sweep", "-30"}
             : Seen{kStop, {}, "shown by another sweep", "-20"},
    };
    EXPECT_EQ(seen, expected) << "loop " << loop;
  }
}

TEST(FileSweep, PlaysTheEntriesAsWrittenAndKeepsThePosition) {
  // Entry texts are the file's bytes, shown as they are.
  const SweepList list = {{"100", "-10"}, {"2e2 \xB5", " -20,5"}};
  for (const bool loop : {false, true}) {
    std::uint32_t position = 7;
    CurrentTexts current;
    std::vector<Seen> seen{See(FileSweep::Start(list, position, current), current)};
    std::vector<std::uint32_t> positions{position};
    for (int tick = 0; tick < 2; ++tick) {
      seen.push_back(See(FileSweep::Tick(list, loop, position, current), current));
      positions.push_back(position);
    }
    const std::vector<Seen> expected = {
        {kWrap, {100000000, -10}, "100", "-10"},
        {kNext, {200000000, -20}, "2e2 \xB5", " -20,5"},
        loop ? Seen{kWrap, {100000000, -10}, "100", "-10"} : Seen{kStop, {}, "2e2 \xB5", " -20,5"},
    };
    EXPECT_EQ(seen, expected) << "loop " << loop;
    // Without loop the position ends at 2, one past the last entry; with loop it returns to 0.
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, loop ? 0u : 2u})) << "loop " << loop;
  }
}

TEST(FileSweep, EmptyListSetsNothing) {
  std::uint32_t position = 3;
  CurrentTexts current{"a", "b"};
  // An empty list stops at once and touches neither the position nor the texts.
  EXPECT_EQ(See(FileSweep::Start({}, position, current), current), (Seen{kStop, {}, "a", "b"}));
  EXPECT_EQ(position, 3u);
}

TEST(SteppedValues, StepsWholeNumbersAsTheTextSweepsDo) {
  for (const bool loop : {false, true}) {
    // 100, 110, 120, then a wrap back to 100 or a stop that keeps 120 as its value.
    SteppedValues<int64_t> hz(100, 120, 10, loop);
    EXPECT_EQ(hz.Start(), 100);
    std::vector<std::pair<SweepAction, int64_t>> ticks;
    for (int tick = 0; tick < 3; ++tick) {
      const auto step = hz.Tick();
      ticks.emplace_back(step.action, step.value);
    }
    const std::pair<SweepAction, int64_t> last =
        loop ? std::pair{kWrap, int64_t{100}} : std::pair{kStop, int64_t{120}};
    EXPECT_EQ(ticks,
              (std::vector<std::pair<SweepAction, int64_t>>{{kNext, 110}, {kNext, 120}, last}))
        << "loop " << loop;
  }
  // A sum beyond the type ends the sweep, as in the window.
  SteppedValues<int32_t> dbm(INT32_MAX - 1, INT32_MAX, 5, false);
  dbm.Start();
  EXPECT_EQ(dbm.Tick().action, kStop);
}

TEST(SweepSequence, KeepsTheCurrentTextsAndPositionOfEachKind) {
  SweepSequence frequency = SweepSequence::Frequency({"1", "3", "1", "5", false});
  SweepSequence amplitude = SweepSequence::Amplitude({"1", "3", "1", "5", false});
  SweepSequence file = SweepSequence::File({{"1", "1"}, {"2", "2"}, {"3", "3"}}, false);
  for (SweepSequence *runner : {&frequency, &amplitude, &file}) {
    std::vector<SweepAction> actions{runner->Start().action};
    for (int tick = 0; tick < 4; ++tick) actions.push_back(runner->Tick().action);
    // Each kind runs 1, 2, 3, stops on the third tick and stays stopped on the fourth.
    EXPECT_EQ(actions, (std::vector<SweepAction>{kWrap, kNext, kNext, kStop, kStop}));
  }
  EXPECT_EQ(frequency.current().frequency, "3.000000");
  EXPECT_EQ(frequency.current().amplitude, "5");
  EXPECT_EQ(amplitude.current().frequency, "5");
  // The amplitude runner shows its last level as " 3", with a leading space, and keeps the fixed
  // "5" it wrote as the frequency.
  EXPECT_EQ(amplitude.current().amplitude, " 3");
  EXPECT_EQ(file.current().frequency, "3");
}

}  // namespace
}  // namespace sweeplib
