// VarnelDevice's sweeps and lists: their settings, INITiate, INITiate:CONTinuous and ABORt. A
// sweep runs as one long job on the worker; its tones reach the device's state as they go out.
#include "varnel_device_sweeps.h"

#include <array>
#include <cmath>
#include <string_view>

#include "level_prediction.h"
#include "sweep_clock.h"
#include "text_format.h"
#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Error;
using scpi::Result;
using Mode = VarnelDevice::SweepSettings::Mode;

// Parallel to kModes: the index ToChoice gives for a word picks the mode at the same place, so CW
// and FIXed both set kFixed.
constexpr std::array<std::string_view, 4> kModeWords = {"CW", "FIXed", "SWEep", "LIST"};
constexpr std::array<Mode, 4> kModes = {Mode::kFixed, Mode::kFixed, Mode::kSweep, Mode::kList};

// Sweep levels and their step are whole dBm, as the window's amplitude sweep has them.
constexpr scpi::Range kSweepLevelRange{-200.0, 200.0, -10.0, 1.0};
// Level steps are held to at least 1 dB, so SteppedPoints never divides by zero for a level sweep
// whose step was set here.
constexpr scpi::Range kLevelStepRange{1.0, 400.0, 1.0, 1.0};
// The frequency step is at least one 10 Hz step (kHzPerStep), and 10 MHz by default.
constexpr scpi::Range kFrequencyStepRange{kHzPerStep, kBandTopHz, 10e6, kHzPerStep};
constexpr scpi::Range kListLevelRange{-200.0, 200.0, -10.0};
// Whole milliseconds, as the window's step times, up to the longest its 32 bits hold.
constexpr scpi::Range kDwellRange{0.0, 4294967.295, 0.1, 0.001};
// The most parameters one LIST:FREQ, LIST:POW or LIST:DWEL command may carry; SetList passes it to
// CountFailure.
constexpr std::size_t kMostListPoints = 10000;

// kFixed answers "CW" whichever word set it, so FREQ:MODE FIX reads back as CW.
std::string_view ModeText(Mode mode) {
  return mode == Mode::kSweep ? "SWE" : mode == Mode::kList ? "LIST" : "CW";
}

/// A list's values, or the conflict of a list that holds none (there is nothing to answer).
template <class Format>
Result ListAnswer(std::string_view header, const std::vector<double> &values, Format format) {
  // An empty list has no answer text, so the query fails with a settings conflict instead of
  // answering an empty string.
  if (values.empty()) {
    return Result::Fail(Error::kSettingsConflict,
                        std::string(header) + " holds no values (none were set since *RST)");
  }
  // Values are joined with commas, each written by `format`: for example {1e6, 2e6} with
  // FormatWhole gives "1000000,2000000".
  std::string text;
  for (const double value : values) {
    if (!text.empty()) text += ',';
    text += format(value);
  }
  return Result::Answer(std::move(text));
}

// Rounded to the nearest nanosecond: 0.0015 s gives 1500000 ns.
std::chrono::nanoseconds Nanoseconds(double seconds) {
  return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

/// A stepped sweep's points: the start, then every step while it is not beyond the stop.
std::int64_t SteppedPoints(double start, double stop, double step) {
  // Floor keeps the last point at or below the stop. Start 100, stop 125, step 10 gives floor(2.5)
  // + 1 = 3 points (100, 110, 120); a stop below the start gives the start alone.
  return stop < start ? 1 : static_cast<std::int64_t>(std::floor((stop - start) / step)) + 1;
}

}  // namespace

// Every branch answers through `done`, or hands `done` on to a handler that answers later, and
// then returns true.
bool VarnelDevice::ExecuteSweepCommand(int id, const scpi::MessageUnit &unit, Done &done,
                                       Done &later) {
  if (unit.query) {
    // No sweep query takes parameters; any at all fail here before SweepQuery runs.
    if (auto failure = CountFailure(unit, 0, 0)) return done(*failure), true;
    return done(SweepQuery(id)), true;
  }
  switch (id) {
    case kInitiate:
      if (auto failure = CountFailure(unit, 0, 0)) return done(*failure), true;
      return Initiate(std::move(done), std::move(later)), true;
    case kAbort:
      if (auto failure = CountFailure(unit, 0, 0)) return done(*failure), true;
      return Abort(std::move(done)), true;
    case kContinuous: {
      if (auto failure = CountFailure(unit, 1, 1)) return done(*failure), true;
      // INIT:CONT takes one boolean. OFF goes through Abort, which also ends continuous mode and
      // stops a running sweep.
      const auto on = scpi::ToBoolean(unit.parameters.front());
      if (auto failure = FailureOf(on)) return done(*failure), true;
      if (!std::get<bool>(on)) return Abort(std::move(done)), true;
      return StartContinuous(std::move(done), std::move(later)), true;
    }
    // List commands take one to kMostListPoints values, so they have their own setter.
    case kListFrequency:
    case kListLevel:
    case kListDwell:
      return done(SetList(id, unit)), true;
    default:
      // Every other set goes to SetSweepValue, which fails with an undefined header for an id it
      // has no target for.
      return done(SetSweepValue(id, unit)), true;
  }
}

Result VarnelDevice::SweepQuery(int id) const {
  const SweepSettings &s = sweepSettings_;
  const auto level = [](double dbm) { return scpi::FormatNumber(dbm); };
  switch (id) {
    case kFrequencyMode:
      return Result::Answer(std::string(ModeText(s.frequencyMode)));
    case kLevelMode:
      return Result::Answer(std::string(ModeText(s.levelMode)));
    case kFrequencyStart:
      return Result::Answer(scpi::FormatWhole(s.startHz));
    case kFrequencyStop:
      return Result::Answer(scpi::FormatWhole(s.stopHz));
    case kFrequencyStep:
      return Result::Answer(scpi::FormatWhole(s.stepHz));
    case kLevelStart:
      return Result::Answer(level(s.startDbm));
    case kLevelStop:
      return Result::Answer(level(s.stopDbm));
    case kLevelStep:
      return Result::Answer(level(s.stepDbm));
    case kSweepDwell:
      return Result::Answer(scpi::FormatNumber(s.dwellS));
    // With POW:MODE SWE the level points are counted; in every other case it counts the frequency
    // points from START, STOP and STEP, even when FREQ:MODE is CW or LIST.
    case kSweepPoints:
      return Result::Answer(std::to_string(s.levelMode == Mode::kSweep
                                               ? SteppedPoints(s.startDbm, s.stopDbm, s.stepDbm)
                                               : SteppedPoints(s.startHz, s.stopHz, s.stepHz)));
    case kListFrequency:
      return ListAnswer("LIST:FREQ", s.listHz, scpi::FormatWhole);
    case kListLevel:
      return ListAnswer("LIST:POW", s.listDbm, level);
    case kListDwell:
      // Dwell times are written by the same FormatNumber as levels, as plain numbers in seconds.
      return ListAnswer("LIST:DWEL", s.listDwellS, level);
    case kListPoints:
      // Counts the frequency list only, even when the level or dwell list is longer.
      return Result::Answer(std::to_string(s.listHz.size()));
    case kContinuous:
      return Result::Answer(continuous_ ? "1" : "0");
    default:
      // A sweep id with no query gets an undefined header, with no detail text.
      return Result::Fail(Error::kUndefinedHeader, "");
  }
}

Result VarnelDevice::SetSweepValue(int id, const scpi::MessageUnit &unit) {
  if (auto failure = CountFailure(unit, 1, 1)) return *failure;
  const scpi::Parameter &parameter = unit.parameters.front();
  SweepSettings &s = sweepSettings_;
  // The two mode commands take a choice word, not a number, so they are handled before the numeric
  // targets.
  if (id == kFrequencyMode || id == kLevelMode) {
    const auto choice = scpi::ToChoice(parameter, kModeWords);
    if (auto failure = FailureOf(choice)) return *failure;
    (id == kFrequencyMode ? s.frequencyMode : s.levelMode) = kModes[std::get<std::size_t>(choice)];
    return Result::Done();
  }
  // One numeric setting: the SweepSettings member it writes, through a pointer to member, with the
  // units and range its parameter is read with.
  struct Target {
    int id;
    double SweepSettings::*value;
    std::span<const scpi::Unit> units;
    scpi::Range range;
  };
  const Target kTargets[] = {
      {kFrequencyStart, &SweepSettings::startHz, scpi::kFrequencyUnits, kFrequencyRange},
      {kFrequencyStop, &SweepSettings::stopHz, scpi::kFrequencyUnits, kFrequencyRange},
      {kFrequencyStep, &SweepSettings::stepHz, scpi::kFrequencyUnits, kFrequencyStepRange},
      {kLevelStart, &SweepSettings::startDbm, scpi::kLevelUnits, kSweepLevelRange},
      {kLevelStop, &SweepSettings::stopDbm, scpi::kLevelUnits, kSweepLevelRange},
      {kLevelStep, &SweepSettings::stepDbm, scpi::kLevelUnits, kLevelStepRange},
      {kSweepDwell, &SweepSettings::dwellS, scpi::kTimeUnits, kDwellRange},
  };
  for (const Target &target : kTargets) {
    if (target.id != id) continue;
    const auto value = scpi::ToNumber(parameter, target.units, target.range);
    if (auto failure = FailureOf(value)) return *failure;
    // START and STOP are not checked against each other here. A stop below the start is stored,
    // and SteppedPoints then counts one point.
    s.*target.value = std::get<double>(value);
    return Result::Done();
  }
  // Reached only when the id is neither a mode nor one of the targets above.
  return Result::Fail(Error::kUndefinedHeader, scpi::HeaderText(unit));
}

// A list is replaced whole, or not at all when one of its values is refused.
Result VarnelDevice::SetList(int id, const scpi::MessageUnit &unit) {
  if (auto failure = CountFailure(unit, 1, kMostListPoints)) return *failure;
  std::vector<double> values;
  for (const scpi::Parameter &parameter : unit.parameters) {
    // The units and range follow the list. Any id other than frequency or level is read as a dwell
    // time.
    const auto value =
        id == kListFrequency ? scpi::ToNumber(parameter, scpi::kFrequencyUnits, kFrequencyRange)
        : id == kListLevel   ? scpi::ToNumber(parameter, scpi::kLevelUnits, kListLevelRange)
                             : scpi::ToNumber(parameter, scpi::kTimeUnits, kDwellRange);
    if (auto failure = FailureOf(value)) return *failure;
    values.push_back(std::get<double>(value));
  }
  (id == kListFrequency ? sweepSettings_.listHz
   : id == kListLevel   ? sweepSettings_.listDbm
                        : sweepSettings_.listDwellS) = std::move(values);
  return Result::Done();
}

// At most one of a frequency sweep, a level sweep and a list may be chosen. The bools add as 0 or
// 1: FREQ:MODE SWE with POW:MODE LIST gives 2 and is refused, while LIST in both modes counts
// once.
std::variant<std::unique_ptr<sweeplib::ExactSequence>, Result> VarnelDevice::Plan() const {
  const SweepSettings &s = sweepSettings_;
  const auto conflict = [](std::string detail) {
    return Result::Fail(Error::kSettingsConflict, std::move(detail));
  };
  const bool frequencySweep = s.frequencyMode == Mode::kSweep;
  const bool levelSweep = s.levelMode == Mode::kSweep;
  const bool list = s.frequencyMode == Mode::kList || s.levelMode == Mode::kList;
  if (frequencySweep + levelSweep + list > 1) {
    return conflict(sweeplib::Format("FREQ:MODE %s and POW:MODE %s cannot run together",
                                     ModeText(s.frequencyMode).data(),
                                     ModeText(s.levelMode).data()));
  }
  const auto dwell = Nanoseconds(s.dwellS);
  if (frequencySweep) {
    // A frequency sweep runs at the level set with POW. The casts truncate Hz to whole numbers,
    // and continuous_ as it stands now is built into the plan.
    return sweeplib::FrequencySequence(
        {static_cast<std::int64_t>(s.startHz), static_cast<std::int64_t>(s.stopHz),
         static_cast<std::int64_t>(s.stepHz), setting_.dbm, dwell, continuous_});
  }
  if (levelSweep) {
    // A level sweep runs at the frequency set with FREQ. Its dBm values are cast to int32_t, which
    // truncates toward zero.
    return sweeplib::LevelSequence(
        {static_cast<std::int32_t>(s.startDbm), static_cast<std::int32_t>(s.stopDbm),
         static_cast<std::int32_t>(s.stepDbm), setting_.tenHzSteps, dwell, continuous_});
  }
  // Both modes CW, or both FIXed, leave nothing to step through.
  if (!list) return conflict("FREQ:MODE and POW:MODE are both CW: there is nothing to sweep");
  return ListPlan();
}

std::variant<std::unique_ptr<sweeplib::ExactSequence>, Result> VarnelDevice::ListPlan() const {
  const SweepSettings &s = sweepSettings_;
  const bool frequencies = s.frequencyMode == Mode::kList;
  const bool levels = s.levelMode == Mode::kList;
  // Points come from the frequency list when FREQ:MODE is LIST; otherwise the level list gives the
  // count, and the set frequency is repeated at each point.
  const std::size_t points = frequencies ? s.listHz.size() : s.listDbm.size();
  // The levels are the level list when POW:MODE is LIST, else the single level set with POW. The
  // empty braces are the frequencies and dwell times, filled below.
  sweeplib::ListSettings list{
      {}, levels ? s.listDbm : std::vector<double>{setting_.dbm}, {}, continuous_};
  for (std::size_t i = 0; i < points; ++i) {
    // Hz are divided into 10 Hz steps, and the cast to uint32_t drops any remainder.
    list.tenHzSteps.push_back(frequencies ? static_cast<std::uint32_t>(s.listHz[i] / kHzPerStep)
                                          : setting_.tenHzSteps);
  }
  // Without a dwell list, SWE:DWEL alone gives one dwell shared by every point.
  for (const double seconds : s.listDwellS.empty() ? std::vector<double>{s.dwellS} : s.listDwellS) {
    list.dwell.push_back(Nanoseconds(seconds));
  }
  // A level or dwell count fits when it is 1 (shared) or equals the point count. For example, 3
  // frequencies with 1 level and 3 dwells pass, while 2 levels are refused.
  const auto fits = [points](std::size_t count) { return count == 1 || count == points; };
  // No points at all, such as FREQ:MODE LIST with no LIST:FREQ since *RST, is a conflict too.
  if (points == 0 || !fits(list.dbm.size()) || !fits(list.dwell.size())) {
    return Result::Fail(Error::kSettingsConflict,
                        sweeplib::Format("the list has %zu points, %zu levels and %zu dwell times: "
                                         "levels and dwell times must be one or one per point",
                                         points, list.dbm.size(), list.dwell.size()));
  }
  // Each point's level, shared or its own, must lie within what the calibration predicts at that
  // point's frequency. The first point outside it refuses the whole list.
  for (std::size_t i = 0; i < points; ++i) {
    const double dbm = list.dbm.size() == 1 ? list.dbm[0] : list.dbm[i];
    const auto span = LevelSpan(list.tenHzSteps[i]);
    if (dbm < span.first || dbm > span.second) {
      return Result::Fail(Error::kSettingsConflict,
                          "list point " + std::to_string(i + 1) + ": " + scpi::FormatNumber(dbm) +
                              " dBm lies outside " + LevelSpanText(span) + " at " +
                              HzText(list.tenHzSteps[i]) + " Hz");
    }
  }
  return sweeplib::ListSequence(std::move(list));
}

// A sweep being stopped is no longer running: a start asked for meanwhile waits for its end.
bool VarnelDevice::DeferredWhileStopping(bool continuous, Done &done, Done &later) {
  // Only a sweep being stopped takes the start. A sweep still running returns false, so Initiate
  // refuses with kInitIgnored.
  if (!sweep_ || !sweep_->stopping) return false;
  sweep_->startsAfterEnd.push_back({continuous, std::move(done), std::move(later)});
  return true;
}

void VarnelDevice::Initiate(Done done, Done later) {
  if (DeferredWhileStopping(false, done, later)) return;
  // The order matters: a deferred start is kept before this check, which would otherwise refuse
  // it.
  if (sweep_) return done(Result::Fail(Error::kInitIgnored, "a sweep is running"));
  auto plan = Plan();
  if (auto *refusal = std::get_if<Result>(&plan)) return done(std::move(*refusal));
  // `later` travels with the sweep, carrying its missed-level warning and any failure at its end.
  // `done` answers at once, once the job is handed over.
  StartSweep(std::move(std::get<std::unique_ptr<sweeplib::ExactSequence>>(plan)), std::move(later));
  done(Result::Done());
}

void VarnelDevice::StartContinuous(Done done, Done later) {
  // The flag is set before the deferral check, so the plan built when a deferred start runs
  // already loops.
  continuous_ = true;
  if (DeferredWhileStopping(true, done, later)) return;
  // A sweep already running ends as it was started; the next INIT loops.
  if (sweep_) return done(Result::Done());
  Initiate(std::move(done), std::move(later));
}

void VarnelDevice::StartSweep(std::unique_ptr<sweeplib::ExactSequence> plan, Done later) {
  sweep_ = std::make_unique<RunningSweep>();
  // The plan goes into a shared_ptr because a unique_ptr cannot be copied, and the job closure
  // must hold it.
  std::shared_ptr<sweeplib::ExactSequence> shared = std::move(plan);
  auto warned = std::make_shared<bool>(false);  // of a level missed, once per sweep
  // The stop and the warned flag are captured through shared pointers, so they outlive sweep_ when
  // it is reset at the end.
  worker_.Submit(
      [this, shared, stop = sweep_->stop, later, warned]() -> InstrumentWorker::Completion {
        sweeplib::SweepClock clock(*stop);
        // RunPacedSweep calls the callback for each tone that goes out. The callback posts the
        // record, and the device's state changes only inside that posted call.
        const SweepEnd end = RunPacedSweep(
            *shared, setTone_, clock,
            [this, later, warned](const sweeplib::ExactTone &tone, const ToneOutcome &outcome) {
              worker_.Post([this, tone, outcome, later, warned] {
                ToneWentOut({tone.tenHzSteps, tone.dbm}, outcome);
                // The first warning sets the shared flag, so each sweep warns at most once.
                if (!*warned) *warned = WarnOfMissedLevel(tone, outcome, later);
              });
            });
        // The returned completion runs SweepEnded once RunPacedSweep has returned.
        return [this, end, later] { SweepEnded(end, later); };
      });
  if (onToneDone) onToneDone();  // the sessions see the sweeping condition
}

// As the tool warns of it: a level that no code reaches within 0.5 dB is set as near as the
// calibration allows, and said so, once per sweep.
bool VarnelDevice::WarnOfMissedLevel(const sweeplib::ExactTone &tone, const ToneOutcome &outcome,
                                     const Done &later) {
  // There is nothing to warn of when the library reports no present tone, or when the predicted
  // level is within kLevelToleranceDb of the tone's. At the header's 0.5 dB, -10 dBm asked and
  // -10.7 dBm predicted warns.
  if (!outcome.present ||
      std::fabs(outcome.present->predictedDbm - tone.dbm) <= sweeplib::kLevelToleranceDb) {
    return false;
  }
  // The warning goes through `later`, because INIT's `done` was already answered when the sweep
  // started.
  later(Result::Fail(
      Error::kSettingsConflict,
      "the sweep's level " + scpi::FormatNumber(tone.dbm) + " dBm is not reached within " +
          scpi::FormatNumber(sweeplib::kLevelToleranceDb) + " dB at " + HzText(tone.tenHzSteps) +
          " Hz: " + scpi::FormatNumber(CalibrationLevel(outcome.present->predictedDbm)) +
          " dBm is the nearest (later misses of this sweep are not reported)"));
  return true;
}

// The starts that waited for this end go first, so that whoever waited for the end finds the
// instrument as those left it.
void VarnelDevice::SweepEnded(const SweepEnd &end, const Done &later) {
  // The waiters and deferred starts are moved out before the reset destroys the RunningSweep that
  // holds them.
  std::vector<Done> waiting = std::move(sweep_->waitingForEnd);
  std::vector<DeferredStart> starts = std::move(sweep_->startsAfterEnd);
  // sweep_ is reset first, so Initiate below sees no sweep and can start one.
  sweep_.reset();
  if (end.failed) {
    later(Result::Fail(Error::kHardware,
                       "the sweep stopped: the instrument did not take the tone of " +
                           HzText(end.failedTone.tenHzSteps) + " Hz at " +
                           scpi::FormatNumber(end.failedTone.dbm) + " dBm (USB link failed)"));
  }
  // Deferred starts run in order. Of two deferred INITs, the first starts a sweep and the second
  // is refused with "a sweep is running"; a deferred INIT:CONT ON that finds a sweep started only
  // sets the flag and answers.
  for (DeferredStart &start : starts) {
    if (start.continuous) {
      StartContinuous(std::move(start.done), std::move(start.later));
    } else {
      Initiate(std::move(start.done), std::move(start.later));
    }
  }
  // ABORt's and INIT:CONT OFF's answers come after the deferred starts have run.
  for (Done &done : waiting) done(Result::Done());
  if (onToneDone) onToneDone();
}

// As on bench generators, ABORt ends continuous mode too: nothing starts again until INIT.
void VarnelDevice::Abort(Done done) {
  // Continuous mode ends even when no sweep is running.
  continuous_ = false;
  if (!sweep_) return done(Result::Done());
  // ABORt's answer waits in waitingForEnd until SweepEnded runs.
  sweep_->waitingForEnd.push_back(std::move(done));
  StopSweep();
}

// A start that waited for the end is overtaken by this stop: it is acknowledged, as if it had
// started a sweep that this stop then ended.
void VarnelDevice::StopSweep() {
  if (!sweep_) return;
  // Marking it stopping makes DeferredWhileStopping keep any start asked for before the end
  // arrives.
  sweep_->stopping = true;
  // The SweepClock in the worker job watches this stop.
  sweep_->stop->Request();
  std::vector<DeferredStart> starts = std::move(sweep_->startsAfterEnd);
  // The cleared vector is sure to be empty after the move, since a moved-from vector's state is
  // otherwise unspecified.
  sweep_->startsAfterEnd.clear();
  // Each start kept so far is answered Done; its `later` is dropped, and it never starts.
  for (DeferredStart &start : starts) start.done(Result::Done());
}

}  // namespace varnel::serve
