// The virtual instrument's calibration memory: the built-in image is the checked-in one and looks
// like a real instrument's; a file can replace it, and a bad file cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calibration_layout.h"
#include "calibration_memory.h"
#include "driver_library.h"

namespace {

using varnel::EntryOffset;
using varnel::kLevelBands;
using varnel::kSectionTables;
using varnel::sim::BuiltInCalibration;
using varnel::sim::CalibrationMemory;

// Calibration entries are read as hundredths of a dB; an entry of 1600 stands for 16.00.
double Hundredths(const CalibrationMemory &image, std::size_t offset) {
  return varnel::LoadEntry(image, offset) * 0.01;
}

// The attenuation each section is built for, section by section.
constexpr double kNominalSectionDb[] = {-1, -2, -4, -8, -16};

// The image loaded by the library and the instrument's memory must be the same size, or a read of
// the whole image would not cover it.
static_assert(varnel::sim::kCalibrationSize == varnel::kCalibrationImageSize,
              "the instrument's memory is the library's image");

TEST(CalibrationImage, BuiltInImageIsTheCheckedInFile) {
  const std::vector<std::uint8_t> file = ReadFileBytes(VARNEL_CALIBRATION_BIN);
  ASSERT_EQ(file.size(), varnel::kCalibrationImageSize);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), BuiltInCalibration().begin()));
}

// `previous` carries across band boundaries, so a jump between the last entry of one band and the
// first entry of the next is caught too.
TEST(CalibrationImage, LevelsFallSmoothlyFromTenDbmToAboutZero) {
  const CalibrationMemory &image = BuiltInCalibration();
  double previous = std::nan("");
  for (const varnel::LevelBand &band : kLevelBands) {
    const varnel::CalibrationTable &table = band.levels;
    for (std::size_t k = 0; k < table.entries; ++k) {
      const double level = Hundredths(image, EntryOffset(table, k));
      SCOPED_TRACE(testing::Message() << (table.entry0Hz + k * table.stepHz) / 1e6 << " MHz");
      EXPECT_GE(level, -1.0);
      EXPECT_LE(level, 10.5);
      if (!std::isnan(previous)) {
        // A rise of up to 0.1 dB is tolerated as noise; anything more counts as a jump upwards.
        EXPECT_LE(level, previous + 0.1) << "a jump upwards";
      }
      previous = level;
    }
  }
  const varnel::CalibrationTable &top = kLevelBands.back().levels;
  EXPECT_NEAR(Hundredths(image, EntryOffset(kLevelBands.front().levels, 0)), 10.0, 0.5) << "1 MHz";
  EXPECT_NEAR(Hundredths(image, EntryOffset(top, top.entries - 1)), 0.0, 1.0) << "4410 MHz";
}

// Every entry must lie within 10% of its section's nominal step: within 0.1 dB for the 1 dB
// section and within 1.6 dB for the 16 dB section.
TEST(CalibrationImage, SectionsAreNearTheirNominalStepsWithSmallErrors) {
  const CalibrationMemory &image = BuiltInCalibration();
  for (std::size_t section = 0; section < kSectionTables.size(); ++section) {
    const double nominalDb = kNominalSectionDb[section];
    SCOPED_TRACE(testing::Message() << "section of " << nominalDb << " dB");
    double largestError = 0;
    for (std::size_t k = 0; k < kSectionTables[section].entries; ++k) {
      const double error = Hundredths(image, EntryOffset(kSectionTables[section], k)) - nominalDb;
      EXPECT_LE(std::abs(error), 0.1 * std::abs(nominalDb)) << "entry " << k;
      largestError = std::max(largestError, std::abs(error));
    }
    // At least one entry in each section must be off by 0.02 dB or more, so a table of exact
    // nominal values fails.
    EXPECT_GE(largestError, 0.02) << "a real attenuator is not exact at every frequency";
  }
}

// A pattern of k × 7 modulo 256, so each byte depends on its position.
TEST(CalibrationImage, FileOfExactly4096BytesReplacesTheBuiltInImage) {
  std::vector<std::uint8_t> bytes(varnel::kCalibrationImageSize);
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7);
  const std::string path = ScratchPath("cal.bin");
  WriteFileBytes(path, bytes);
  CapturedStderr errors;
  const CalibrationMemory memory = varnel::sim::CalibrationFromFile(path);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), memory.begin()));
  EXPECT_EQ(errors.Text(), "");
}

// A file one byte too short, a file one byte too long, a missing file and a folder: each gives the
// built-in image and exactly one error line naming the path.
TEST(CalibrationImage, UnusableFileGivesOneLineAndTheBuiltInImage) {
  const std::string shortFile = ScratchPath("short.bin");
  WriteFileBytes(shortFile, std::vector<std::uint8_t>(varnel::kCalibrationImageSize - 1, 0x11));
  const std::string longFile = ScratchPath("long.bin");
  WriteFileBytes(longFile, std::vector<std::uint8_t>(varnel::kCalibrationImageSize + 1, 0x11));
  const std::string cases[] = {shortFile, longFile, ScratchPath("missing.bin"), testing::TempDir()};
  for (const std::string &path : cases) {
    SCOPED_TRACE(path);
    CapturedStderr errors;
    EXPECT_EQ(varnel::sim::CalibrationFromFile(path), BuiltInCalibration());
    const std::string text = errors.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
  }
}

}  // namespace
