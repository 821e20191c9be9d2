/*
 * Checks the sweep stepping rules tick by tick: whole frequency and amplitude sweeps typed as
 * text, the NextSteppedTick decision, SaturatingAdd at both ends of int64_t and int32_t,
 * FrequencyPosition's exact read-back of texts it wrote, and NextFileTick's walk through a list of
 * entries. Sequence tests go through Run, which calls Start once and then Tick. The start tone is
 * therefore never recorded, and only tones set by ticks appear. Each case table pairs the typed
 * texts with the tones expected and the tick at which the sweep stopped.
 */
#include "sweep_step.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "sweep_engine.h"
#include "text_conversion.h"

namespace sweeplib {
namespace {

// A sweep played by the engine from its own clock, as the tool plays it and as the window's ticks
// step: the start tone, then up to `ticks` ticks.
struct SweepRun {
  std::vector<int64_t> tones;  // set by the ticks, in order
  int stoppedAtTick = 0;       // 0 while still running
};

// Treats kSetNext and kWrapToStart alike and records the tone the tick carries, so a wrap shows as
// the start tone, as in 102 MHz followed by 100 MHz in the looped case. The first kStop ends the
// run and records its tick number, so a sweep stopping at tick 3 has set two tones.
SweepRun Run(SweepSequence sweep, int64_t (*valueOf)(const Tone &), int ticks) {
  SweepRun run;
  sweep.Start();
  for (int tick = 1; tick <= ticks; ++tick) {
    const SweepStep step = sweep.Tick();
    if (step.action == SweepAction::kStop) {
      run.stoppedAtTick = tick;
      break;
    }
    run.tones.push_back(valueOf(step.tone));
  }
  return run;
}

// Holds the amplitude text at -10 so only the frequency moves; tones are compared in hertz, the
// texts being megahertz, so "100" becomes 100000000.
SweepRun RunFrequencySweep(const std::string &start, const std::string &stop,
                           const std::string &step, bool loop, int ticks) {
  return Run(
      SweepSequence::Frequency({start, stop, step, "-10", loop}),
      [](const Tone &tone) { return tone.hz; }, ticks);
}

// Holds the frequency text at 500 and widens dbm to int64_t so both kinds of sweep share SweepRun.
SweepRun RunAmplitudeSweep(const std::string &start, const std::string &stop,
                           const std::string &step, bool loop, int ticks) {
  return Run(
      SweepSequence::Amplitude({start, stop, step, "500", loop}),
      [](const Tone &tone) { return int64_t{tone.dbm}; }, ticks);
}

// A stoppedAtTick of 0 means the sweep was still running after kTicks ticks.
struct SweepCase {
  std::string name;
  std::string start, stop, step;
  bool loop;
  std::vector<int64_t> tones;
  int stoppedAtTick;
};

constexpr int kTicks = 5;

// Reaching stop exactly sets a tone and only the tick after it stops: 100 to 102 by 1 sets 101 and
// 102 MHz and stops at tick 3. A zero step, or a step away from stop, never stops. Start at or
// above stop ends on the first tick unless looped, where every tick wraps back to start.
const std::vector<SweepCase> kFrequencySweeps = {
    {"100 to 102 by 1", "100", "102", "1", false, {101000000, 102000000}, 3},
    {"100 to 102 by 1 looped",
     "100",
     "102",
     "1",
     true,
     {101000000, 102000000, 100000000, 101000000, 102000000},
     0},
    {"stop between two steps is never set", "100", "102.5", "1", false, {101000000, 102000000}, 3},
    {"start equal to stop", "100", "100", "1", false, {}, 1},
    {"start equal to stop looped",
     "100",
     "100",
     "1",
     true,
     {100000000, 100000000, 100000000, 100000000, 100000000},
     0},
    {"start above stop", "200", "100", "1", false, {}, 1},
    {"start above stop looped",
     "200",
     "100",
     "1",
     true,
     {200000000, 200000000, 200000000, 200000000, 200000000},
     0},
    {"step 0",
     "100",
     "102",
     "0",
     false,
     {100000000, 100000000, 100000000, 100000000, 100000000},
     0},
    {"negative step",
     "100",
     "102",
     "-1",
     false,
     {99000000, 98000000, 97000000, 96000000, 95000000},
     0},
    {"decimal comma step in kHz", "100", "100,002", "0,001", false, {100001000, 100002000}, 3},
    {"beyond 32 bits", "4400", "4402", "1", false, {4401000000, 4402000000}, 3},
};

TEST(NextSteppedTick, FrequencySweepsTickByTick) {
  for (const SweepCase &c : kFrequencySweeps) {
    const SweepRun run = RunFrequencySweep(c.start, c.stop, c.step, c.loop, kTicks);
    EXPECT_EQ(run.tones, c.tones) << c.name;
    EXPECT_EQ(run.stoppedAtTick, c.stoppedAtTick) << c.name;
  }
}

// Amplitude steps count as whole dB, so 2.5 steps by 2: the sweep sets -28 and -26, then -24
// passes -25 and tick 3 stops.
const std::vector<SweepCase> kAmplitudeSweeps = {
    {"-30 to -10 by 5", "-30", "-10", "5", false, {-25, -20, -15, -10}, 5},
    {"-30 to -20 by 5 looped", "-30", "-20", "5", true, {-25, -20, -30, -25, -20}, 0},
    {"step 0.5 dB counts as 0", "-30", "-10", "0.5", false, {-30, -30, -30, -30, -30}, 0},
    {"step 2.5 dB counts as 2", "-30", "-25", "2.5", false, {-28, -26}, 3},
    {"negative step", "-30", "-10", "-5", false, {-35, -40, -45, -50, -55}, 0},
    {"start equal to stop", "-10", "-10", "5", false, {}, 1},
    {"start above stop looped", "0", "-10", "5", true, {0, 0, 0, 0, 0}, 0},
};

TEST(NextSteppedTick, AmplitudeSweepsTickByTick) {
  for (const SweepCase &c : kAmplitudeSweeps) {
    const SweepRun run = RunAmplitudeSweep(c.start, c.stop, c.step, c.loop, kTicks);
    EXPECT_EQ(run.tones, c.tones) << c.name;
    EXPECT_EQ(run.stoppedAtTick, c.stoppedAtTick) << c.name;
  }
}

// 101 MHz is already above the lowered stop of 100.5 MHz, so the next value is beyond stop; a
// looped sweep wraps instead of stopping.
TEST(NextSteppedTick, StopLoweredBelowTheCurrentValueEndsOrWraps) {
  EXPECT_EQ(NextSteppedTick<int64_t>(101000000, 1000000, 100500000, false).action,
            SweepAction::kStop);
  EXPECT_EQ(NextSteppedTick<int64_t>(101000000, 1000000, 100500000, true).action,
            SweepAction::kWrapToStart);
}

template <typename Int>
void ExpectSaturationAtTheLimits() {
  constexpr Int kMax = std::numeric_limits<Int>::max();
  constexpr Int kMin = std::numeric_limits<Int>::min();
  EXPECT_EQ(SaturatingAdd<Int>(kMax - 1, 5), kMax);
  EXPECT_EQ(SaturatingAdd<Int>(kMin + 1, -5), kMin);
  // kMax plus kMin is -1 without overflow, so no saturation applies.
  EXPECT_EQ(SaturatingAdd<Int>(kMax, kMin), -1);
  EXPECT_EQ(SaturatingAdd<Int>(-3, 5), 2);
  // A step beyond the type counts as beyond stop, even with stop at the limit: held at the limit,
  // the sweep would repeat its last tone for ever.
  struct Case {
    Int current, step, stop;
    bool loop;
    SweepAction action;
  };
  // Reaching the limit exactly, as in kMax - 5 plus 5, is an ordinary set; only a sum that
  // overflows counts as beyond stop. With step -1, kMin + 1 still sets kMin, while kMin itself
  // stops or wraps.
  const Case cases[] = {
      {static_cast<Int>(kMax - 5), 5, kMax, false, SweepAction::kSetNext},
      {static_cast<Int>(kMax - 1), 5, kMax, false, SweepAction::kStop},
      {kMax, 5, kMax, false, SweepAction::kStop},
      {kMax, 5, kMax, true, SweepAction::kWrapToStart},
      {kMin, -1, 0, false, SweepAction::kStop},
      {kMin, -1, 0, true, SweepAction::kWrapToStart},
      {static_cast<Int>(kMin + 1), -1, 0, false, SweepAction::kSetNext},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " + " << c.step << ", stop " << c.stop);
    const SteppedTick<Int> tick = NextSteppedTick<Int>(c.current, c.step, c.stop, c.loop);
    EXPECT_EQ(tick.action, c.action);
  }
}

TEST(SaturatingAdd, HoldsHertzAtTheInt64Limits) { ExpectSaturationAtTheLimits<int64_t>(); }

TEST(SaturatingAdd, HoldsDbmAtTheInt32Limits) { ExpectSaturationAtTheLimits<int32_t>(); }

TEST(SaturatingAdd, SweepsWithTheirStopAtTheTypesLimitEnd) {
  // 1e300 MHz saturates to the int64_t maximum for start, stop and step alike, and start equal to
  // stop ends the sweep on tick 1.
  const SweepRun frequency = RunFrequencySweep("1e300", "1e300", "1e300", false, 3);
  EXPECT_EQ(frequency.tones, std::vector<int64_t>{});
  EXPECT_EQ(frequency.stoppedAtTick, 1);
  // As typed to the tool: a huge step whose sums are held at the int32 limit.
  const SweepRun amplitude = RunAmplitudeSweep("-12", "99999999999", "1000000000", false, 5);
  EXPECT_EQ(amplitude.tones, (std::vector<int64_t>{999999988, 1999999988}));
  EXPECT_EQ(amplitude.stoppedAtTick, 3);
}

TEST(FrequencyPosition, OneHertzSweepPassesTextsThatReadBackLow) {
  // "0.000249" converts to 248 Hz: read back as typed, a 1 Hz sweep would stay at 249 Hz for ever.
  FrequencyPosition position;
  // Read as typed this gives 240 Hz, so the first tick sets 241.
  std::string current = "0.000240";
  std::vector<int64_t> tones;
  // 1000 ticks cover the 760 sets from 241 to 1000 plus the tick that passes stop.
  for (int tick = 0; tick < 1000; ++tick) {
    const SteppedTick<int64_t> next =
        NextSteppedTick(position.Hz(current), int64_t{1}, int64_t{1000}, false);
    if (next.action != SweepAction::kSetNext) break;
    // The next Hz call gets the exact value back only because current is the very text MoveTo
    // returned.
    current = position.MoveTo(next.next);
    tones.push_back(next.next);
  }
  std::vector<int64_t> everyHertz(760);
  std::iota(everyHertz.begin(), everyHertz.end(), 241);
  EXPECT_EQ(tones, everyHertz);
}

TEST(FrequencyPosition, TextsItDidNotWriteConvertAsTyped) {
  FrequencyPosition position;
  EXPECT_EQ(position.MoveTo(249), "0.000249");
  EXPECT_EQ(position.Hz("0.000249"), 249);
  EXPECT_EQ(position.Hz("0.000249 "), 248) << "a text the user changed is read as typed";
  position.Reset();
  EXPECT_EQ(position.Hz("0.000249"), 248) << "after a start or wrap the text is read as typed";
  EXPECT_EQ(position.Hz(""), 0);
}

// positionAfter is the position NextFileTick returns, and it is compared even on kStop.
struct FileTickCase {
  uint32_t position;
  size_t entries;
  bool loop;
  SweepAction action;
  uint32_t positionAfter;
};

TEST(NextFileTick, MovesThroughTheListOnceOrLooped) {
  // A run past the end stops with the position one beyond the last entry, while a wrap returns 0;
  // an empty list never wraps, even when looped.
  const std::vector<FileTickCase> cases = {
      {0, 3, false, SweepAction::kSetNext, 1},
      {1, 3, false, SweepAction::kSetNext, 2},
      {2, 3, false, SweepAction::kStop, 3},
      {2, 3, true, SweepAction::kWrapToStart, 0},
      {0, 1, false, SweepAction::kStop, 1},
      {0, 1, true, SweepAction::kWrapToStart, 0},
      {0, 0, false, SweepAction::kStop, 1},
      {0, 0, true, SweepAction::kStop, 0},
      // A position left beyond a list that has since become shorter.
      {7, 3, false, SweepAction::kStop, 8},
      {7, 3, true, SweepAction::kWrapToStart, 0},
      // The increment never wraps round to the first entry by itself.
      {UINT32_MAX, 5, false, SweepAction::kStop, UINT32_MAX},
  };
  for (const FileTickCase &c : cases) {
    const FileTick tick = NextFileTick(c.position, c.entries, c.loop);
    EXPECT_EQ(tick.action, c.action) << c.position << " of " << c.entries << " loop " << c.loop;
    EXPECT_EQ(tick.position, c.positionAfter) << c.position << " of " << c.entries;
  }
}

TEST(NextFileTick, RunOverNEntriesTakesNTicksPerCycle) {
  for (bool loop : {false, true}) {
    uint32_t position = 0;  // the Start click sets entry 0
    std::vector<uint32_t> set = {position};
    // Three entries take ticks 1 and 2 to set entries 1 and 2, and tick 3 stops or wraps to 0, so
    // eight looped ticks set nine entries in all.
    for (int tick = 1; tick <= 8; ++tick) {
      const FileTick next = NextFileTick(position, 3, loop);
      position = next.position;
      if (next.action == SweepAction::kStop) break;
      set.push_back(position);
    }
    const std::vector<uint32_t> expected =
        loop ? std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2} : std::vector<uint32_t>{0, 1, 2};
    EXPECT_EQ(set, expected) << "loop " << loop;
  }
}

}  // namespace
}  // namespace sweeplib
