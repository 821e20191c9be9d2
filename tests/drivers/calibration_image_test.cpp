// The virtual instrument's calibration memory: the built-in image is the checked-in one and looks
// like a real instrument's; a file can replace it, and a bad file cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calibration_memory.h"
#include "driver_library.h"

namespace {

using varnel::sim::BuiltInCalibration;
using varnel::sim::CalibrationMemory;

double Hundredths(const CalibrationMemory &image, std::size_t offset) {
  const auto raw = static_cast<std::uint16_t>(image[offset] | image[offset + 1] << 8);
  return static_cast<std::int16_t>(raw) * 0.01;
}

struct LevelTable {
  std::size_t firstByte;
  int entries;
  double entry0MHz;
  double stepMHz;
};
constexpr LevelTable kLevelTables[] = {
    {68, 28, 1, 1},      {124, 22, 30, 5},     {168, 14, 140, 10},   {196, 28, 280, 10},
    {252, 56, 550, 10},  {364, 111, 1100, 10}, {588, 222, 2200, 10},
};

struct SectionTable {
  std::size_t firstByte;
  double nominalDb;
};
constexpr SectionTable kSectionTables[] = {
    {1032, -1}, {1476, -2}, {1920, -4}, {2364, -8}, {2808, -16}};

TEST(CalibrationImage, BuiltInImageIsTheCheckedInFile) {
  const std::vector<std::uint8_t> file = ReadFileBytes(VARNEL_CALIBRATION_BIN);
  ASSERT_EQ(file.size(), 4096u);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), BuiltInCalibration().begin()));
}

TEST(CalibrationImage, LevelsFallSmoothlyFromTenDbmToAboutZero) {
  const CalibrationMemory &image = BuiltInCalibration();
  double previous = std::nan("");
  for (const LevelTable &table : kLevelTables) {
    for (int k = 0; k < table.entries; ++k) {
      const double level = Hundredths(image, table.firstByte + 2 * k);
      SCOPED_TRACE(testing::Message() << table.entry0MHz + k * table.stepMHz << " MHz");
      EXPECT_GE(level, -1.0);
      EXPECT_LE(level, 10.5);
      if (!std::isnan(previous)) {
        EXPECT_LE(level, previous + 0.1) << "a jump upwards";
      }
      previous = level;
    }
  }
  EXPECT_NEAR(Hundredths(image, 68), 10.0, 0.5) << "1 MHz";
  EXPECT_NEAR(Hundredths(image, 588 + 2 * 221), 0.0, 1.0) << "4410 MHz";
}

TEST(CalibrationImage, SectionsAreNearTheirNominalStepsWithSmallErrors) {
  const CalibrationMemory &image = BuiltInCalibration();
  for (const SectionTable &section : kSectionTables) {
    SCOPED_TRACE(testing::Message() << "section of " << section.nominalDb << " dB");
    double largestError = 0;
    for (int k = 0; k < 222; ++k) {
      const double error = Hundredths(image, section.firstByte + 2 * k) - section.nominalDb;
      EXPECT_LE(std::abs(error), 0.1 * std::abs(section.nominalDb)) << "entry " << k;
      largestError = std::max(largestError, std::abs(error));
    }
    EXPECT_GE(largestError, 0.02) << "a real attenuator is not exact at every frequency";
  }
}

TEST(CalibrationImage, FileOfExactly4096BytesReplacesTheBuiltInImage) {
  std::vector<std::uint8_t> bytes(4096);
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7);
  const std::string path = ScratchPath("cal.bin");
  WriteFileBytes(path, bytes);
  CapturedStderr errors;
  const CalibrationMemory memory = varnel::sim::CalibrationFromFile(path);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), memory.begin()));
  EXPECT_EQ(errors.Text(), "");
}

TEST(CalibrationImage, UnusableFileGivesOneLineAndTheBuiltInImage) {
  const std::string shortFile = ScratchPath("short.bin");
  WriteFileBytes(shortFile, std::vector<std::uint8_t>(4095, 0x11));
  const std::string longFile = ScratchPath("long.bin");
  WriteFileBytes(longFile, std::vector<std::uint8_t>(4097, 0x11));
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
