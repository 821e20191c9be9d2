// varnel sweep freq | ampl | file: the window's three sweeps, on a drift-free schedule.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "command.h"
#include "correction_file.h"
#include "errors.h"
#include "linked_instrument.h"
#include "number_arguments.h"
#include "progress_line.h"
#include "stop_signals.h"
#include "sweep_clock.h"
#include "sweep_engine.h"
#include "sweep_list_file.h"
#include "text_conversion.h"
#include "text_format.h"
#include "tone_text.h"

namespace varnel::cli {
namespace {

using sweeplib::SweepAction;
using sweeplib::SweepSequence;
using sweeplib::SweepStep;

constexpr OptionSpec kFreqOptions[] = {
    {"level", true}, {"step-ms", true}, {"loop", false}, kImageOption, kCorrectionOption};
constexpr OptionSpec kAmplOptions[] = {
    {"freq", true}, {"step-ms", true}, {"loop", false}, kImageOption, kCorrectionOption};
constexpr OptionSpec kFileOptions[] = {
    {"step-ms", true}, {"loop", false}, kImageOption, kCorrectionOption};

const char *ActionLabel(SweepAction action, bool first) {
  if (first) return "start";
  return action == SweepAction::kWrapToStart ? "wrap" : "step";
}

/// What a sweep has set so far.
struct SweepTally {
  InstrumentLink &link;                  // to the instrument the tones go to
  std::string_view command;              // "sweep freq", for its messages
  sweeplib::LevelCorrection correction;  // of every tone
  long long tones = 0;
  long long missed = 0;  // tones whose level no code reaches within 0.5 dB
  sweeplib::LevelPrediction last{};
};

/// The level of the tone the sweep is at, as given: the one its Current amplitude shows. The
/// engine's tone holds it in whole dBm, as the window sets it; the tool takes a fraction of a
/// --level or a list file's level as typed (the amplitude sweep's levels are whole).
double LevelAsGiven(const SweepSequence &sweep) {
  return CheckedLevelDbm(sweep.current().amplitude);
}

/// Sets the sweep's tone `step` and shows it as the next one; a tone whose level is missed is
/// marked, and the first such tone is also told on stderr. \returns whether its frequency
/// command went out.
bool SetAndShow(ProgressLine &progress, const SweepSequence &sweep, const SweepStep &step,
                SweepTally &tally) {
  const SetToneResult result =
      SetTone(tally.link, step.tone.hz, LevelAsGiven(sweep), tally.correction);
  const sweeplib::LevelPrediction &sent = result.prediction;
  tally.last = sent;
  ++tally.tones;
  std::string line =
      sweeplib::Format("%6lld  %-5s  %s", tally.tones, ActionLabel(step.action, tally.tones == 1),
                       DescribeTone(sent).c_str());
  if (!sent.Reached()) {
    line += "  not reached within 0.5 dB";
    if (tally.missed++ == 0) {
      progress.EndLine();
      std::cerr << "varnel " << tally.command << ": warning: " << MissedLevelText(sent)
                << " Later tones that miss are marked.\n";
    }
  }
  progress.Show(line);
  return result.frequencySent;
}

void PrintEnd(const SweepTally &tally, int stopSignal) {
  std::cout << (stopSignal != 0 ? "Sweep stopped" : "Sweep ended") << " after " << tally.tones
            << (tally.tones == 1 ? " tone" : " tones") << "; the instrument keeps "
            << sweeplib::FormatFrequencyMhz(tally.last.SentHz()) << " MHz at "
            << FormatLevel(tally.last.requestedDbm) << " dBm.\n";
  if (tally.missed > 0) {
    std::cout.flush();
    std::cerr << "varnel " << tally.command << ": warning: " << tally.missed << " of "
              << tally.tones << " tones missed their level by more than 0.5 dB.\n";
  }
}

/// Sets the start tone on `link`, then one tone per tick until the sweep ends or a stop signal
/// comes. \returns the exit status.
int RunPacedSweep(InstrumentLink &link, std::string_view command, SweepSequence sweep,
                  std::chrono::milliseconds period, const sweeplib::LevelCorrection &correction) {
  sweeplib::StopSignals stop;
  SweepTally tally{.link = link, .command = command, .correction = correction};
  int stopSignal = 0;
  {
    ProgressLine progress(stdout);
    sweeplib::SweepClock clock(stop);
    // The grid starts as the start tone's first frame goes out, so that the first interval is
    // one step time like every later one, however long the start tone takes to set.
    const auto calledAt = sweeplib::TickClock::now();
    const SweepStep start = sweep.Start();
    const bool frequencySent = SetAndShow(progress, sweep, start, tally);
    clock.Begin(sweeplib::ToneFrameBound(calledAt, sweeplib::TickClock::now(),
                                         sweeplib::LeastToneTime(frequencySent)));
    while (clock.WaitForNextTick(period)) {
      const SweepStep step = sweep.Tick();
      if (step.action == SweepAction::kStop) break;
      SetAndShow(progress, sweep, step, tally);
    }
    stopSignal = stop.stopSignal();
  }
  PrintEnd(tally, stopSignal);
  return stopSignal != 0 ? kExitSignalBase + stopSignal : kExitOk;
}

std::chrono::milliseconds StepTime(const Arguments &arguments) {
  return std::chrono::milliseconds(StepTimeArgument(arguments.Required("step-ms", "N")));
}

sweeplib::SteppedSweepTexts SteppedTexts(const Arguments &arguments, std::string fixed) {
  const auto &words = arguments.positionals();
  return {words[0], words[1], words[2], std::move(fixed), arguments.Has("loop")};
}

/// Reads the calibration (or takes the saved image) and runs the sweep, whose arguments were
/// checked before: a wrong command line sends nothing. \returns the exit status.
int PrepareAndRun(std::string_view command, const Arguments &arguments, SweepSequence sweep,
                  std::chrono::milliseconds period) {
  const CorrectionTable correction = ReadCorrectionOption(arguments);
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  InstrumentLink link;
  PrepareCalibration(link, saved, /*sendsTones=*/true);
  return RunPacedSweep(link, command, std::move(sweep), period, correction.Correction());
}

/// Reads an argument as `read` does, its value widened to 64 bits, so that the frequency's and
/// the level's readers have one type.
template <auto read>
std::int64_t Widened(std::string_view what, std::string_view text) {
  return read(what, text);
}

/// Checks an argument as `read` does; its value is the engine's to read.
template <auto read>
void Checked(std::string_view what, std::string_view text) {
  read(what, text);
}

/// What sets a stepped sweep's command apart: how its START, STOP and STEP read, the option that
/// holds the value it keeps fixed, and the engine's sweep.
struct SteppedSweepCommand {
  std::string_view name;
  std::int64_t (*readValue)(std::string_view what, std::string_view text);  // START and STOP
  std::int64_t (*readStep)(std::string_view what, std::string_view text);
  std::string_view fixedOption;  // given as --fixedOption
  std::string_view fixedPlaceholder;
  void (*checkFixed)(std::string_view what, std::string_view text);
  SweepSequence (*sweep)(sweeplib::SteppedSweepTexts texts);
};

constexpr SteppedSweepCommand kFrequencySweep{
    .name = "sweep freq",
    .readValue = FrequencyArgument,
    .readStep = FrequencyStepArgument,
    .fixedOption = "level",
    .fixedPlaceholder = "DBM",
    .checkFixed = Checked<LevelArgument>,
    .sweep = SweepSequence::Frequency,
};
constexpr SteppedSweepCommand kAmplitudeSweep{
    .name = "sweep ampl",
    .readValue = Widened<WholeLevelArgument>,
    .readStep = Widened<LevelStepArgument>,
    .fixedOption = "freq",
    .fixedPlaceholder = "MHZ",
    .checkFixed = Checked<FrequencyArgument>,
    .sweep = SweepSequence::Amplitude,
};

int RunSteppedSweep(const SteppedSweepCommand &kind, const Arguments &arguments) {
  const auto &words = arguments.positionals();
  if (kind.readValue("START", words[0]) > kind.readValue("STOP", words[1])) {
    throw UsageError("START lies above STOP.");
  }
  kind.readStep("STEP", words[2]);
  const std::string fixed = arguments.Required(kind.fixedOption, kind.fixedPlaceholder);
  kind.checkFixed("--" + std::string(kind.fixedOption), fixed);
  const auto period = StepTime(arguments);
  return PrepareAndRun(kind.name, arguments, kind.sweep(SteppedTexts(arguments, fixed)), period);
}

int RunSweepFreq(const Arguments &arguments) { return RunSteppedSweep(kFrequencySweep, arguments); }

int RunSweepAmpl(const Arguments &arguments) { return RunSteppedSweep(kAmplitudeSweep, arguments); }

int RunSweepFile(const Arguments &arguments) {
  const auto period = StepTime(arguments);
  sweeplib::SweepList entries = LoadSweepListArgument(arguments.positionals()[0], "sweep file");
  return PrepareAndRun("sweep file", arguments,
                       SweepSequence::File(std::move(entries), arguments.Has("loop")), period);
}

constexpr std::string_view kScheduleHelp =
    "  --step-ms N   time from one tone to the next, in ms; the ticks keep to a fixed grid\n"
    "                from the start tone's first command on, so slow tones (a tone takes\n"
    "                at least 35 ms, a level step at an unchanged frequency 5 ms) do not\n"
    "                shift the later ones; a tick that is late comes at once\n"
    "  --loop        after the last tone start again, until Ctrl-C\n"
    "  --image FILE  use a calibration image saved by 'varnel cal save' instead of reading\n"
    "                the instrument's memory (which takes about 5 s)\n"
    "  --correction FILE  correct every level for the losses that FILE lists, lines of\n"
    "                'MHZ;DB' (empty lines and '#' comments skipped): each tone asks the\n"
    "                instrument for its level plus the dB at its frequency, linear between\n"
    "                the lines and held beyond the first and the last\n"
    "A tone at the frequency the instrument already has sends its attenuator command alone\n"
    "(at least 5 ms instead of 35 ms), so amplitude sweeps step faster.\n"
    "Prints one line per tone (number, start/step/wrap, the tone as 'varnel tone' prints it),\n"
    "rewritten in place on a terminal; a tone whose predicted level misses the level asked\n"
    "of the instrument (corrected with --correction) by more than 0.5 dB is marked, the first one "
    "and the count are also warned of on stderr.\n"
    "Ctrl-C (or SIGTERM) stops the sweep after the tone being set; the instrument keeps the\n"
    "last tone. Exit status 0 at the end of the sweep, 130 after Ctrl-C (128 + the signal's\n"
    "number), 1 when the calibration read stopped short or a tone did not reach the\n"
    "instrument (the sweep then ends at once).\n";

}  // namespace

const Command kSweepFreqCommand{
    .name = "sweep freq",
    .synopsis =
        "START STOP STEP --level DBM --step-ms N [--loop] [--image FILE] [--correction FILE]",
    .summary = "sweep the frequency at a fixed level",
    .details =
        "Sets START MHz at DBM dBm, then every N ms adds STEP MHz while the result does\n"
        "not exceed STOP MHz; beyond it the sweep ends, or with --loop sets START again.\n"
        "The same tones, in the same order, as the window's frequency sweep.\n"
        "  --level DBM   the level of every tone, as given (-12.5 asks for -12.5 dBm)\n",
    .footer = kScheduleHelp,
    .options = kFreqOptions,
    .minPositionals = 3,
    .maxPositionals = 3,
    .run = RunSweepFreq,
};

const Command kSweepAmplCommand{
    .name = "sweep ampl",
    .synopsis =
        "START STOP STEP --freq MHZ --step-ms N [--loop] [--image FILE] [--correction FILE]",
    .summary = "sweep the level at a fixed frequency",
    .details =
        "Sets START dBm at MHZ MHz, then every N ms adds STEP dB while the result does not\n"
        "exceed STOP dBm; beyond it the sweep ends, or with --loop sets START again. Levels\n"
        "and the step are whole dBm, as in the window: a fraction is refused (status 2).\n"
        "  --freq MHZ    the frequency of every tone\n",
    .footer = kScheduleHelp,
    .options = kAmplOptions,
    .minPositionals = 3,
    .maxPositionals = 3,
    .run = RunSweepAmpl,
};

const Command kSweepFileCommand{
    .name = "sweep file",
    .synopsis = "LIST --step-ms N [--loop] [--image FILE] [--correction FILE]",
    .summary = "play the entries of a sweep list file",
    .details =
        "Sets the entries of the sweep list file LIST one after the other, one every N ms;\n"
        "after the last the sweep ends, or with --loop starts again at the first. LIST is\n"
        "read as the window reads it: a header line, then lines 'MHZ;DBM' (a further ';'\n"
        "starts a comment) up to the first empty line. Stricter than the window, a line\n"
        "whose MHZ or DBM is not wholly a number, or whose MHZ lies outside 0 MHz to below\n"
        "4415 MHz, refuses the list; a header line that reads as an entry is warned of.\n"
        "Each level is set as written (-12.5 asks for -12.5 dBm, where the window drops the\n"
        "fraction).\n",
    .footer = kScheduleHelp,
    .options = kFileOptions,
    .minPositionals = 1,
    .maxPositionals = 1,
    .run = RunSweepFile,
};

}  // namespace varnel::cli
