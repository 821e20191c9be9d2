// calibration_layout.h - where the instrument keeps its calibration: the one description of its
// 4096-byte calibration memory that the library, the image generator and the tests share.
//
// Every value the library reads from the image is a signed 16-bit little-endian number of
// hundredths, entry k of a table lying at the table's first byte + 2k. Seven level tables give,
// per frequency point, the output level in 0.01 dBm with no attenuator section switched in; five
// section tables give, per 20 MHz step, the change of level in 0.01 dB that switching in one
// section causes. Bytes 0-67 and 3252-4095 are not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnel {

inline constexpr std::size_t kCalibrationImageSize = 4096;
using CalibrationImage = std::span<const std::uint8_t, kCalibrationImageSize>;
/// The memory answers a read in words of 4 bytes, each from an address that is a multiple of 4.
inline constexpr std::size_t kCalibrationWordSize = 4;
using CalibrationWord = std::array<std::uint8_t, kCalibrationWordSize>;

/// Where one table lies in the image and which frequencies its entries are for.
struct CalibrationTable {
  std::size_t firstByte;
  std::size_t entries;
  double entry0Hz;  // frequency of entry 0
  double stepHz;    // frequency step from one entry to the next
};

/// A frequency band: frequencies from fromHz up to the next band's fromHz read its level table.
struct LevelBand {
  double fromHz;
  CalibrationTable levels;
};

// Neighbouring level tables both hold their common point (550, 1100, 2200 MHz); the band decides
// which one is read. Band 4's table starts at 280 MHz, so its entry 0 serves 275 to 285 MHz.
// Band 6 has room for 112 entries of which 0 to 110 are reached.
inline constexpr std::array<LevelBand, 7> kLevelBands{{
    //  from Hz          first byte entries  entry 0 Hz       step Hz
    {0.0, {68, 28, 1'000'000.0, 1'000'000.0}},
    {28'000'000.0, {124, 22, 30'000'000.0, 5'000'000.0}},
    {140'000'000.0, {168, 14, 140'000'000.0, 10'000'000.0}},
    {275'000'000.0, {196, 28, 280'000'000.0, 10'000'000.0}},
    {550'000'000.0, {252, 56, 550'000'000.0, 10'000'000.0}},
    {1'100'000'000.0, {364, 112, 1'100'000'000.0, 10'000'000.0}},
    {2'200'000'000.0, {588, 222, 2'200'000'000.0, 10'000'000.0}},
}};

/// Section b is switched in by bit b of the attenuator code; entry k serves k x 20 MHz up to
/// (k + 1) x 20 MHz.
inline constexpr std::array<CalibrationTable, 5> kSectionTables{{
    //  first byte entries  entry 0 Hz  step Hz
    {1032, 222, 0.0, 20'000'000.0},
    {1476, 222, 0.0, 20'000'000.0},
    {1920, 222, 0.0, 20'000'000.0},
    {2364, 222, 0.0, 20'000'000.0},
    {2808, 222, 0.0, 20'000'000.0},
}};

/// Where the level tables end: the last band's last entry serves up to half a step above its
/// point, 4415 MHz; from there on every frequency reads that entry.
inline constexpr double kCalibratedTopHz = [] {
  const CalibrationTable &top = kLevelBands.back().levels;
  return top.entry0Hz + (static_cast<double>(top.entries) - 0.5) * top.stepHz;
}();
static_assert(kCalibratedTopHz == 4'415'000'000.0);

/// Where a model keeps its level calibration: its level bands, its attenuator sections and the
/// frequency below which its level tables serve. Whatever reads an image reads it through one of
/// these (the model's, instrument_model.h), so that a second model's layout is read the same way.
struct CalibrationLayout {
  std::span<const LevelBand> levelBands;
  std::span<const CalibrationTable> sectionTables;
  double calibratedTopHz;  // the level tables serve frequencies below this one
};

inline constexpr CalibrationLayout kVarnelCalibrationLayout{kLevelBands, kSectionTables,
                                                            kCalibratedTopHz};

/// The number of attenuator codes: one bit per section.
constexpr int AttenuatorCodes(const CalibrationLayout &layout) {
  return 1 << layout.sectionTables.size();
}

/// Codes 0 to 31 of the layout above.
inline constexpr int kAttenuatorCodes = AttenuatorCodes(kVarnelCalibrationLayout);

/// The frequency of the last level table's last point, the highest one a table holds.
constexpr double LastLevelPointHz(const CalibrationLayout &layout) {
  const CalibrationTable &top = layout.levelBands.back().levels;
  return top.entry0Hz + static_cast<double>(top.entries - 1) * top.stepHz;
}

/// The byte at which entry `k` of `table` starts.
constexpr std::size_t EntryOffset(const CalibrationTable &table, std::size_t k) {
  return table.firstByte + 2 * k;
}

/// The entry stored at `offset`, in hundredths.
inline std::int16_t LoadEntry(CalibrationImage image, std::size_t offset) {
  return static_cast<std::int16_t>(image[offset] | image[offset + 1] << 8);
}

/// Stores `hundredths` as the entry at `offset`.
inline void StoreEntry(std::span<std::uint8_t, kCalibrationImageSize> image, std::size_t offset,
                       std::int16_t hundredths) {
  const auto raw = static_cast<std::uint16_t>(hundredths);
  image[offset] = static_cast<std::uint8_t>(raw & 0xFF);
  image[offset + 1] = static_cast<std::uint8_t>(raw >> 8);
}

}  // namespace varnel
