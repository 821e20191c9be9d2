#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "calibration.h"
#include "calibration_images.h"

namespace {

using varnel::kCalibrationImageSize;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// A heap image of exactly 4096 bytes, so that ASan reports any read outside it.
class Image {
 public:
  Image() : bytes_(kCalibrationImageSize, 0) {}
  explicit Image(const std::array<std::uint8_t, kCalibrationImageSize> &bytes)
      : bytes_(bytes.begin(), bytes.end()) {}
  void Put(std::size_t offset, std::int16_t value) {
    varnel::StoreEntry(std::span<std::uint8_t, kCalibrationImageSize>(bytes_), offset, value);
  }
  varnel::CalibrationImage View() const {
    return varnel::CalibrationImage(bytes_.data(), kCalibrationImageSize);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(CalibrationLayout, TablesFollowEachOtherFromByte68ToByte3251WithinTheImage) {
  std::size_t next = 68;
  for (const auto &band : varnel::kLevelBands) {
    EXPECT_EQ(band.levels.firstByte, next) << "level table starting at " << band.fromHz << " Hz";
    next = band.levels.firstByte + 2 * band.levels.entries;
  }
  for (const auto &section : varnel::kSectionTables) {
    EXPECT_EQ(section.firstByte, next) << "section table";
    next = section.firstByte + 2 * section.entries;
  }
  EXPECT_EQ(next, 3252u);
  EXPECT_LE(next, kCalibrationImageSize);
}

// Marks every level entry with 1000 x band + index (bands from 1) and entry k of section 0 with
// k + 1, so that the values read name the entries they came from.
Image MarkedImage() {
  Image image;
  for (std::size_t band = 0; band < varnel::kLevelBands.size(); ++band) {
    const auto &table = varnel::kLevelBands[band].levels;
    for (std::size_t k = 0; k < table.entries; ++k) {
      image.Put(varnel::EntryOffset(table, k), static_cast<std::int16_t>(1000 * (band + 1) + k));
    }
  }
  const auto &section0 = varnel::kSectionTables[0];
  for (std::size_t k = 0; k < section0.entries; ++k) {
    image.Put(varnel::EntryOffset(section0, k), static_cast<std::int16_t>(k + 1));
  }
  return image;
}

/// The marker of the level entry read at hz, undoing the correction applied from 28 MHz up.
long LevelMarkerAt(const Image &image, double hz) {
  const double correction = hz < 28e6 ? 0.0 : 0.7 - hz * 1e-10;
  return std::lround((varnel::BaseLevelDbm(image.View(), hz) + correction) * 100.0);
}

long SectionIndexAt(const Image &image, double hz) {
  return std::lround(varnel::SectionChangeDb(image.View(), hz, 1) * 100.0) - 1;
}

struct EntryCase {
  double mhz;
  int band;
  int levelIndex;
  int sectionIndex;
};

class EntryChoice : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryChoice, ReadsTheBandsNearestPointAndTheTruncatedSectionStep) {
  const EntryCase &c = GetParam();
  const Image image = MarkedImage();
  const double hz = c.mhz * 1e6;
  EXPECT_EQ(LevelMarkerAt(image, hz), 1000 * c.band + c.levelIndex) << c.mhz << " MHz";
  EXPECT_EQ(SectionIndexAt(image, hz), c.sectionIndex) << c.mhz << " MHz";
}

INSTANTIATE_TEST_SUITE_P(
    BandEdges, EntryChoice,
    ::testing::Values(EntryCase{0, 1, 0, 0}, EntryCase{1.4999, 1, 0, 0}, EntryCase{1.5, 1, 1, 0},
                      EntryCase{19.99, 1, 19, 0}, EntryCase{20, 1, 19, 1},
                      EntryCase{27.5, 1, 27, 1}, EntryCase{28, 2, 0, 1}, EntryCase{32.5, 2, 1, 1},
                      EntryCase{137.5, 2, 21, 6}, EntryCase{140, 3, 0, 7}, EntryCase{275, 4, 0, 13},
                      EntryCase{549.99, 4, 27, 27}, EntryCase{550, 5, 0, 27},
                      EntryCase{2199.99, 6, 110, 109}, EntryCase{2200, 7, 0, 110},
                      EntryCase{4400, 7, 220, 220}, EntryCase{4414.99, 7, 221, 220}));

// Beyond the tables every read takes the nearest entry of its own table.
INSTANTIATE_TEST_SUITE_P(OutOfRange, EntryChoice,
                         ::testing::Values(EntryCase{-1, 1, 0, 0}, EntryCase{-20, 1, 0, 0},
                                           EntryCase{-1e6, 1, 0, 0}, EntryCase{4415, 7, 221, 220},
                                           EntryCase{4439.99, 7, 221, 221},
                                           EntryCase{4440, 7, 221, 221},
                                           EntryCase{1e6, 7, 221, 221}));

TEST(EntryChoice, InfiniteAndNotANumberFrequenciesStayInsideTheTables) {
  const Image image = MarkedImage();
  EXPECT_EQ(SectionIndexAt(image, kInf), 221);
  EXPECT_EQ(SectionIndexAt(image, -kInf), 0);
  EXPECT_EQ(SectionIndexAt(image, kNaN), 0);
  EXPECT_EQ(std::lround(varnel::BaseLevelDbm(image.View(), -kInf) * 100.0), 1000);
  for (double dbm : {-40.0, 0.0, 20.0}) {
    // Below the tables every read takes entry 0, as for -1 Hz.
    const int belowTables = varnel::SelectAttenuatorCode(image.View(), -1.0, dbm);
    EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), -kInf, dbm), belowTables) << dbm;
    EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), -1e300, dbm), belowTables) << dbm;
    // The level correction grows with the frequency until every code misses by the same amount.
    EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), kInf, dbm), 0) << dbm;
    EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), 1e300, dbm), 0) << dbm;
    EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), kNaN, dbm), 0) << dbm;
  }
}

struct ChoiceCase {
  const char *name;
  double hz;
  double dbm;
  int code;
};

class AttenuatorChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(AttenuatorChoice, PicksTheNearestPredictedLevelAndTheLowestCodeOnATie) {
  const ChoiceCase &c = GetParam();
  EXPECT_EQ(varnel::SelectAttenuatorCode(Image(ExampleImage()).View(), c.hz, c.dbm), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    OnExampleImage, AttenuatorChoice,
    ::testing::Values(ChoiceCase{"tie_between_4_and_5_goes_to_4", 10e6, 0.5, 4},
                      ChoiceCase{"above_every_level_gives_code_0", 10e6, 20, 0},
                      ChoiceCase{"below_every_level_gives_code_31", 10e6, -40, 31},
                      ChoiceCase{"corrected_base_at_100_MHz", 100e6, -5, 14},
                      ChoiceCase{"corrected_base_at_2450_MHz", 2450e6, -20, 16},
                      ChoiceCase{"2450_MHz_as_a_float", double{2450e6f}, -20, 16},
                      ChoiceCase{"exactly_on_a_code", 10e6, -2.0, 7},
                      ChoiceCase{"level_not_a_number_gives_0", 10e6, kNaN, 0},
                      ChoiceCase{"infinite_level_misses_all_equally_gives_0", 10e6, kInf, 0},
                      ChoiceCase{"minus_infinite_level_gives_0", 10e6, -kInf, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AttenuatorChoice, BaseLevelAndSectionChangeGiveTheWorkedValues) {
  const Image image(ExampleImage());
  EXPECT_DOUBLE_EQ(varnel::BaseLevelDbm(image.View(), 100e6), 9.31);
  EXPECT_DOUBLE_EQ(varnel::BaseLevelDbm(image.View(), 2450e6), -3.955);
  EXPECT_DOUBLE_EQ(varnel::SectionChangeDb(image.View(), 100e6, 14), -14.0);
  EXPECT_DOUBLE_EQ(varnel::SectionChangeDb(image.View(), 2450e6, 16), -16.0);
  EXPECT_EQ(varnel::SectionChangeDb(image.View(), 2450e6, 0), 0.0);
}

// A second model's layout: two bands and two sections, at bytes the instrument's layout uses for
// other tables. The choice must read this layout's tables and offer only its four codes.
constexpr std::array<varnel::LevelBand, 2> kOtherBands{{
    {0.0, {2000, 4, 1'000'000.0, 1'000'000.0}},
    {50'000'000.0, {2100, 3, 50'000'000.0, 100'000'000.0}},
}};
constexpr std::array<varnel::CalibrationTable, 2> kOtherSections{{
    {3000, 5, 0.0, 100'000'000.0},
    {3100, 5, 0.0, 100'000'000.0},
}};
constexpr varnel::CalibrationLayout kOtherLayout{kOtherBands, kOtherSections, 300'000'000.0};

TEST(AttenuatorChoice, ReadsTheLayoutItIsGiven) {
  Image image;
  image.Put(varnel::EntryOffset(kOtherBands[0].levels, 1), 800);  // 2 MHz: +8 dBm
  image.Put(varnel::EntryOffset(kOtherBands[1].levels, 1), 500);  // 150 MHz: +5 dBm, corrected
  image.Put(varnel::EntryOffset(kOtherSections[0], 0), -300);     // -3 dB below 100 MHz
  image.Put(varnel::EntryOffset(kOtherSections[1], 0), -600);     // -6 dB below 100 MHz
  image.Put(varnel::EntryOffset(kOtherSections[1], 1), -1000);    // -10 dB from 100 MHz
  EXPECT_DOUBLE_EQ(varnel::BaseLevelDbm(image.View(), 2e6, kOtherLayout), 8.0);
  EXPECT_NEAR(varnel::BaseLevelDbm(image.View(), 150e6, kOtherLayout), 5.0 - 0.685, 1e-12);
  EXPECT_DOUBLE_EQ(varnel::SectionChangeDb(image.View(), 2e6, 3, kOtherLayout), -9.0);
  EXPECT_DOUBLE_EQ(varnel::PredictedLevelDbm(image.View(), 2e6, 2, kOtherLayout), 2.0);
  EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), 2e6, 5.0, kOtherLayout), 1);
  EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), 2e6, -1.5, kOtherLayout), 3);
  // Far below every level: the lowest of the four codes, never one of the instrument's 32.
  EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), 2e6, -100.0, kOtherLayout), 3);
  EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), 150e6, -100.0, kOtherLayout), 2);
  // The instrument's own layout reads none of these bytes as those entries.
  EXPECT_EQ(varnel::BaseLevelDbm(image.View(), 2e6), 0.0);
}

TEST(AttenuatorChoice, AllZeroImageGivesCode0EverywhereForEveryLevel) {
  const Image image;
  for (double hz : {0.0, 10e6, 28e6, 1e9, 4400e6, 4415e6, 4440e6, -5e6}) {
    for (double dbm : {-120.0, -20.0, 0.0, 0.01, 30.0}) {
      EXPECT_EQ(varnel::SelectAttenuatorCode(image.View(), hz, dbm), 0) << hz << " Hz, " << dbm;
    }
  }
}

}  // namespace
