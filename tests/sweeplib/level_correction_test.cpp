// The one correction rule: the instrument is asked for the level set minus the offset, plus the
// flatness table's dB at the tone's frequency while the table is on.
#include "level_correction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sweeplib::LevelCorrection;

const std::vector<double> kTableHz = {100e6, 200e6, 1000e6};
const std::vector<double> kTableDb = {1.0, 3.0, -1.0};

struct FlatnessCase {
  const char *name;
  double hz;
  double db;
};

TEST(Flatness, IsLinearBetweenPointsAndHeldBeyondTheEnds) {
  const FlatnessCase cases[] = {
      {"below the first point: its dB", 10e6, 1.0},       {"at the first point", 100e6, 1.0},
      {"a quarter of the way to the second", 125e6, 1.5}, {"at an inner point", 200e6, 3.0},
      {"half way down to the last", 600e6, 1.0},          {"at the last point", 1000e6, -1.0},
      {"beyond the last point: its dB", 4000e6, -1.0},
  };
  for (const FlatnessCase &c : cases) {
    EXPECT_DOUBLE_EQ(sweeplib::FlatnessDbAt(kTableHz, kTableDb, c.hz), c.db) << c.name;
  }
}

TEST(Flatness, IsZeroWithoutPointsAndConstantWithOne) {
  EXPECT_EQ(sweeplib::FlatnessDbAt({}, {}, 1e9), 0.0);
  const std::vector<double> oneHz = {500e6};
  const std::vector<double> oneDb = {2.5};
  EXPECT_EQ(sweeplib::FlatnessDbAt(oneHz, oneDb, 1e6), 2.5);
  EXPECT_EQ(sweeplib::FlatnessDbAt(oneHz, oneDb, 4e9), 2.5);
}

struct RuleCase {
  const char *name;
  double levelDbm;
  double hz;
  double offsetDb;
  bool flatnessOn;
  double instrumentDbm;
};

// Bench semantics: an offset of +3 dB (a gain after the output) asks the instrument for 3 dB
// less; the flatness dB at the frequency is added to make up for the loss there.
TEST(LevelCorrection, AsksTheInstrumentForTheLevelLessTheOffsetPlusTheFlatness) {
  const RuleCase cases[] = {
      {"no correction", -10.0, 150e6, 0.0, false, -10.0},
      {"offset alone", -10.0, 150e6, 3.0, false, -13.0},
      {"negative offset (a loss)", -10.0, 150e6, -2.5, false, -7.5},
      {"table off: flatness ignored", -10.0, 150e6, 0.0, false, -10.0},
      {"flatness interpolated", -10.0, 150e6, 0.0, true, -8.0},
      {"offset and flatness", -10.0, 150e6, 3.0, true, -11.0},
      {"flatness held past the end", -10.0, 3e9, 1.0, true, -12.0},
  };
  for (const RuleCase &c : cases) {
    const LevelCorrection correction{c.offsetDb, c.flatnessOn, kTableHz, kTableDb};
    const double asked = sweeplib::InstrumentLevelDbm(c.levelDbm, c.hz, correction);
    EXPECT_DOUBLE_EQ(asked, c.instrumentDbm) << c.name;
    EXPECT_DOUBLE_EQ(sweeplib::UserLevelDbm(asked, c.hz, correction), c.levelDbm)
        << c.name << ": undone";
  }
}

TEST(Flatness, APointIsAddedInItsPlaceAndAPointAtAKnownFrequencyReplacesIt) {
  std::vector<double> hz;
  std::vector<double> db;
  sweeplib::AddFlatnessPoint(hz, db, 200e6, 2.0);
  sweeplib::AddFlatnessPoint(hz, db, 100e6, 1.0);
  sweeplib::AddFlatnessPoint(hz, db, 300e6, 3.0);
  sweeplib::AddFlatnessPoint(hz, db, 200e6, -4.0);
  EXPECT_EQ(hz, (std::vector<double>{100e6, 200e6, 300e6}));
  EXPECT_EQ(db, (std::vector<double>{1.0, -4.0, 3.0}));
}

}  // namespace
