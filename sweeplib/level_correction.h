// level_correction.h - the one rule by which a level the user sets becomes the level the
// instrument is asked for, as bench generators apply it: the level set and read includes a
// user's offset (an amplifier's gain or a cable's loss after the output, in dB), and a flatness
// table gives, per frequency, the dB added to the output to make up for a loss at that frequency.
#pragma once

#include <span>
#include <vector>

namespace sweeplib {

/// The most a flatness point may add or take away, either way.
inline constexpr double kMostFlatnessDb = 100.0;

/// A user's level correction. The tables are views of points rising in frequency, one per
/// frequency, each dB beside its frequency.
struct LevelCorrection {
  double offsetDb = 0;
  bool flatnessOn = false;
  std::span<const double> flatnessHz;
  std::span<const double> flatnessDb;
};

/// The flatness correction at `hz`: linear in frequency between neighbouring points, the end
/// point's beyond either end, 0 with no points.
double FlatnessDbAt(std::span<const double> pointsHz, std::span<const double> pointsDb, double hz);

/// The level the instrument is asked for at `hz` when the user sets `levelDbm`: the level minus
/// the offset, plus the flatness correction at `hz` while the table is on.
double InstrumentLevelDbm(double levelDbm, double hz, const LevelCorrection &correction);

/// The level the user sees when the instrument gives `instrumentDbm` at `hz` (the rule undone).
double UserLevelDbm(double instrumentDbm, double hz, const LevelCorrection &correction);

/// Adds the point (hz, db) to the table in its place by frequency, or replaces the point of that
/// frequency when the table has one.
void AddFlatnessPoint(std::vector<double> &pointsHz, std::vector<double> &pointsDb, double hz,
                      double db);

}  // namespace sweeplib
