// sweeps.h - the three sweeps, stepping exactly as the window's do. A stepped sweep keeps its
// position as the text the window shows in its Current field ("%2f" MHz or "%2d" dBm) and reads
// it back at every tick; the start and a loop wrap set the start tone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controller/core/sweep_list.h"
#include "controller/core/sweep_step.h"

namespace varnel::cli {

/// A tone a sweep sets: the next one (kSetNext) or the start tone (kWrapToStart, at the start
/// and at a loop wrap); or the end of the sweep (kStop, no tone).
struct SweepTone {
  quorvel::SweepAction action;
  std::int64_t hz;
  std::int32_t dbm;
};

class Sweep {
 public:
  virtual ~Sweep() = default;
  /// The tone set when the sweep starts.
  virtual SweepTone Start() = 0;
  /// What one tick does: the next tone, the start tone again (loop), or the end.
  virtual SweepTone Tick() = 0;
};

/// The texts of a stepped sweep, as typed.
struct SteppedSweepTexts {
  std::string start;
  std::string stop;
  std::string step;
  std::string fixed;  // the level of a frequency sweep, the frequency of an amplitude sweep
  bool loop = false;
};

/// A frequency sweep: `fixed` is its level; the position is whole Hz, as in the window.
std::unique_ptr<Sweep> MakeFrequencySweep(SteppedSweepTexts texts);
/// An amplitude sweep: `fixed` is its frequency; levels and the step are whole dBm.
std::unique_ptr<Sweep> MakeAmplitudeSweep(SteppedSweepTexts texts);
/// A sweep over `entries` (at least one), each converted when it is set.
std::unique_ptr<Sweep> MakeFileSweep(quorvel::SweepList entries, bool loop);

}  // namespace varnel::cli
