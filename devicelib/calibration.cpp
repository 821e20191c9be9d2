#include "calibration.h"

#include <algorithm>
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

const LevelBand &BandOf(double hz) {
  const auto above = std::ranges::upper_bound(kLevelBands, hz, {}, &LevelBand::fromHz);
  return above == kLevelBands.begin() ? kLevelBands.front() : *std::prev(above);
}

/// The index of the band's nearest table point; half-way between two points takes the upper one.
double LevelIndex(const LevelBand &band, double hz) {
  if (&band == &kLevelBands.front()) {
    return std::floor(hz * 0.000001 - 0.5);
  }
  return std::floor((hz - band.levels.entry0Hz) / band.levels.stepHz + 0.5);
}

}  // namespace

double BaseLevelDbm(CalibrationImage image, double hz) {
  const LevelBand &band = BandOf(hz);
  double base = Entry(image, band.levels, LevelIndex(band, hz)) * 0.01;
  if (!(hz < kLevelBands[1].fromHz)) {
    double correction = hz * 0.0000000001;
    correction = 0.7 - correction;
    base = base - correction;
  }
  return base;
}

double SectionChangeDb(CalibrationImage image, double hz, int code) {
  const double index = std::trunc(hz / kSectionTables[0].stepHz);
  int sum = 0;
  for (std::size_t section = 0; section < kSectionTables.size(); ++section) {
    if ((code >> section) & 1) {
      sum += Entry(image, kSectionTables[section], index);
    }
  }
  return sum * 0.01;
}

double PredictedLevelDbm(CalibrationImage image, double hz, int code) {
  return BaseLevelDbm(image, hz) + SectionChangeDb(image, hz, code);
}

// The miss is taken as (dbm - base) - change, not dbm - PredictedLevelDbm: the two round apart,
// and another order would change which code wins a near tie.
int SelectAttenuatorCode(CalibrationImage image, double hz, double dbm) {
  const double offset = dbm - BaseLevelDbm(image, hz);
  double best = std::fabs(offset);
  int code = 0;
  for (int candidate = 1; candidate < kAttenuatorCodes; ++candidate) {
    const double miss = std::fabs(offset - SectionChangeDb(image, hz, candidate));
    if (miss < best) {  // strictly: the lowest of equally near codes wins
      best = miss;
      code = candidate;
    }
  }
  return code;
}

}  // namespace varnel
