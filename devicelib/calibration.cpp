#include "calibration.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnel {
namespace {

// Every step below is one double operation in a fixed order: the choice compares values that
// can tie exactly, and a different rounding would pick a different code.

/// Entry `rawIndex` of the table, the index clamped to the table so that no read leaves it
/// (NaN reads entry 0).
int Entry(CalibrationImage image, const CalibrationTable &table, double rawIndex) {
  const double last = static_cast<double>(table.entries - 1);
  const double index = rawIndex >= 0.0 ? std::min(rawIndex, last) : 0.0;
  return LoadEntry(image, EntryOffset(table, static_cast<std::size_t>(index)));
}

const LevelBand &BandOf(const CalibrationLayout &layout, double hz) {
  const auto above = std::ranges::upper_bound(layout.levelBands, hz, {}, &LevelBand::fromHz);
  return above == layout.levelBands.begin() ? layout.levelBands.front() : *std::prev(above);
}

/// The index of the band's nearest table point; half-way between two points takes the upper one.
double LevelIndex(const CalibrationLayout &layout, const LevelBand &band, double hz) {
  if (&band == &layout.levelBands.front()) {
    return std::floor(hz * 0.000001 - 0.5);
  }
  return std::floor((hz - band.levels.entry0Hz) / band.levels.stepHz + 0.5);
}

/// An attenuator code is an int with a bit per section.
constexpr std::size_t kMostSections = sizeof(int) * 8 - 1;

/// Each section's entry at hz, in hundredths: a code's change is the sum of its sections' ones.
struct SectionEntries {
  std::array<int, kMostSections> hundredths{};
  std::size_t count = 0;

  SectionEntries(CalibrationImage image, double hz, const CalibrationLayout &layout)
      : count(std::min(layout.sectionTables.size(), kMostSections)) {
    const double index = std::trunc(hz / layout.sectionTables[0].stepHz);
    for (std::size_t section = 0; section < count; ++section) {
      hundredths[section] = Entry(image, layout.sectionTables[section], index);
    }
  }

  /// The change `code` causes, in dB. The entries are whole hundredths, so their sum is exact
  /// whatever the order, and one multiplication makes it dB.
  double ChangeDb(int code) const {
    int sum = 0;
    for (std::size_t section = 0; section < count; ++section) {
      if ((code >> section) & 1) {
        sum += hundredths[section];
      }
    }
    return sum * 0.01;
  }
};

}  // namespace

double BaseLevelDbm(CalibrationImage image, double hz, const CalibrationLayout &layout) {
  const LevelBand &band = BandOf(layout, hz);
  double base = Entry(image, band.levels, LevelIndex(layout, band, hz)) * 0.01;
  if (!(hz < layout.levelBands[1].fromHz)) {
    double correction = hz * 0.0000000001;
    correction = 0.7 - correction;
    base = base - correction;
  }
  return base;
}

double SectionChangeDb(CalibrationImage image, double hz, int code,
                       const CalibrationLayout &layout) {
  return SectionEntries(image, hz, layout).ChangeDb(code);
}

double PredictedLevelDbm(CalibrationImage image, double hz, int code,
                         const CalibrationLayout &layout) {
  return BaseLevelDbm(image, hz, layout) + SectionChangeDb(image, hz, code, layout);
}

// The miss is taken as (dbm - base) - change, not dbm - PredictedLevelDbm: the two round apart,
// and another order would change which code wins a near tie.
int SelectAttenuatorCode(CalibrationImage image, double hz, double dbm,
                         const CalibrationLayout &layout) {
  const double offset = dbm - BaseLevelDbm(image, hz, layout);
  const SectionEntries sections(image, hz, layout);
  double best = std::fabs(offset);
  int code = 0;
  const int codes = AttenuatorCodes(layout);
  for (int candidate = 1; candidate < codes; ++candidate) {
    const double miss = std::fabs(offset - sections.ChangeDb(candidate));
    if (miss < best) {  // strictly: the lowest of equally near codes wins
      best = miss;
      code = candidate;
    }
  }
  return code;
}

}  // namespace varnel
