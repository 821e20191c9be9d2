/*
 * Applies the level correction in both directions through one shared step, CorrectionDb, so
 * InstrumentLevelDbm and UserLevelDbm undo each other for the same frequency and correction.
 * FlatnessDbAt interpolates in a table that AddFlatnessPoint keeps sorted by frequency, with one
 * point per frequency.
 */
#include "level_correction.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace sweeplib {

double FlatnessDbAt(std::span<const double> pointsHz, std::span<const double> pointsDb, double hz) {
  // Only as many points as both tables hold are used, so any extra entries in the longer table are
  // ignored.
  const std::size_t count = std::min(pointsHz.size(), pointsDb.size());
  if (count == 0) return 0;
  // upper_bound finds the first point above hz. With points 1e6 and 2e6 Hz at 1 and 3 dB, 1.5e6 Hz
  // gives index 1, fraction 0.5 and 2 dB. A hz equal to the last point lands at count and takes
  // that point's dB.
  const auto above = std::upper_bound(pointsHz.begin(), pointsHz.begin() + count, hz);
  const auto index = static_cast<std::size_t>(std::distance(pointsHz.begin(), above));
  if (index == 0) return pointsDb[0];
  if (index == count) return pointsDb[count - 1];
  const double lowHz = pointsHz[index - 1];
  const double fraction = (hz - lowHz) / (pointsHz[index] - lowHz);
  return pointsDb[index - 1] + fraction * (pointsDb[index] - pointsDb[index - 1]);
}

namespace {

/// What the rule adds to the user's level on its way to the instrument.
double CorrectionDb(double hz, const LevelCorrection &correction) {
  const double flatness =
      correction.flatnessOn ? FlatnessDbAt(correction.flatnessHz, correction.flatnessDb, hz) : 0;
  // For an offset of 10 dB and a flatness of 2 dB, a user's -20 dBm asks the instrument for -28
  // dBm, and UserLevelDbm turns -28 back into -20.
  return flatness - correction.offsetDb;
}

}  // namespace

double InstrumentLevelDbm(double levelDbm, double hz, const LevelCorrection &correction) {
  return levelDbm + CorrectionDb(hz, correction);
}

double UserLevelDbm(double instrumentDbm, double hz, const LevelCorrection &correction) {
  return instrumentDbm - CorrectionDb(hz, correction);
}

void AddFlatnessPoint(std::vector<double> &pointsHz, std::vector<double> &pointsDb, double hz,
                      double db) {
  // lower_bound stops at a point of equal frequency, so the same hz replaces its dB instead of
  // adding a second point. Both vectors insert at the same index, which keeps each dB beside its
  // frequency.
  const auto place = std::lower_bound(pointsHz.begin(), pointsHz.end(), hz);
  const auto index = std::distance(pointsHz.begin(), place);
  if (place != pointsHz.end() && *place == hz) {
    pointsDb[static_cast<std::size_t>(index)] = db;
    return;
  }
  pointsHz.insert(place, hz);
  pointsDb.insert(pointsDb.begin() + index, db);
}

}  // namespace sweeplib
