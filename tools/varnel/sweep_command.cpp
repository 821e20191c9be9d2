// varnel sweep freq | ampl | file: the window's three sweeps, on a drift-free schedule.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "command.h"
#include "controller/core/text_conversion.h"
#include "errors.h"
#include "instrument.h"
#include "number_arguments.h"
#include "progress_line.h"
#include "sweep_list_file.h"
#include "sweeps.h"
#include "text_format.h"
#include "tick_schedule.h"

namespace varnel::cli {
namespace {

using quorvel::SweepAction;

constexpr OptionSpec kFreqOptions[] = {
    {"level", true}, {"step-ms", true}, {"loop", false}, kImageOption};
constexpr OptionSpec kAmplOptions[] = {
    {"freq", true}, {"step-ms", true}, {"loop", false}, kImageOption};
constexpr OptionSpec kFileOptions[] = {{"step-ms", true}, {"loop", false}, kImageOption};

const char* ActionLabel(SweepAction action, bool first) {
  if (first) return "start";
  return action == SweepAction::kWrapToStart ? "wrap" : "step";
}

/// Sets `tone` and shows it as tone number `count`.
LevelPrediction SetAndShow(ProgressLine& progress, const SweepTone& tone, long long count) {
  const LevelPrediction sent = SetTone(tone.hz, tone.dbm);
  progress.Show(Format("%6lld  %-5s  %s", count, ActionLabel(tone.action, count == 1),
                       DescribeTone(sent).c_str()));
  return sent;
}

/// Sets the start tone, then one tone per tick until the sweep ends or a stop signal comes.
/// \returns the exit status.
int RunSweep(Sweep& sweep, std::chrono::milliseconds period) {
  const StopSignals stop;
  long long count = 0;
  LevelPrediction last{};
  int stopSignal = 0;
  {
    ProgressLine progress(stdout);
    last = SetAndShow(progress, sweep.Start(), ++count);
    // As the window creates its timer after setting the start tone, the first tick comes one
    // period after that tone was set.
    TickSchedule schedule(period, stop);
    while (schedule.WaitForNextTick()) {
      const SweepTone tone = sweep.Tick();
      if (tone.action == SweepAction::kStop) break;
      last = SetAndShow(progress, tone, ++count);
    }
    stopSignal = schedule.stopSignal();
  }
  std::cout << (stopSignal != 0 ? "Sweep stopped" : "Sweep ended") << " after " << count
            << (count == 1 ? " tone" : " tones") << "; the instrument keeps "
            << quorvel::FormatFrequencyMhz(last.requestedHz) << " MHz at " << last.requestedDbm
            << " dBm.\n";
  return stopSignal != 0 ? kExitSignalBase + stopSignal : kExitOk;
}

std::chrono::milliseconds StepTime(const Arguments& arguments) {
  return std::chrono::milliseconds(StepTimeArgument(arguments.Required("step-ms", "N")));
}

SteppedSweepTexts SteppedTexts(const Arguments& arguments, std::string fixed) {
  const auto& words = arguments.positionals();
  return {words[0], words[1], words[2], std::move(fixed), arguments.Has("loop")};
}

int RunSweepFreq(const Arguments& arguments) {
  const auto& words = arguments.positionals();
  if (FrequencyArgument("START", words[0]) > FrequencyArgument("STOP", words[1])) {
    throw UsageError("START lies above STOP.");
  }
  FrequencyStepArgument("STEP", words[2]);
  const std::string level = arguments.Required("level", "DBM");
  LevelArgument("--level", level);
  const auto period = StepTime(arguments);
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  PrepareCalibration(saved, /*sendsTones=*/true);
  return RunSweep(*MakeFrequencySweep(SteppedTexts(arguments, level)), period);
}

int RunSweepAmpl(const Arguments& arguments) {
  const auto& words = arguments.positionals();
  if (LevelArgument("START", words[0]) > LevelArgument("STOP", words[1])) {
    throw UsageError("START lies above STOP.");
  }
  LevelStepArgument("STEP", words[2]);
  const std::string frequency = arguments.Required("freq", "MHZ");
  FrequencyArgument("--freq", frequency);
  const auto period = StepTime(arguments);
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  PrepareCalibration(saved, /*sendsTones=*/true);
  return RunSweep(*MakeAmplitudeSweep(SteppedTexts(arguments, frequency)), period);
}

int RunSweepFile(const Arguments& arguments) {
  const auto period = StepTime(arguments);
  quorvel::SweepList entries = LoadSweepListArgument(arguments.positionals()[0]);
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  PrepareCalibration(saved, /*sendsTones=*/true);
  return RunSweep(*MakeFileSweep(std::move(entries), arguments.Has("loop")), period);
}

constexpr std::string_view kScheduleHelp =
    "  --step-ms N   time from one tone to the next, in ms; the ticks keep to a fixed grid\n"
    "                from the start tone on, so slow tones (each takes at least 35 ms) do\n"
    "                not shift the later ones; a tick that is late comes at once\n"
    "  --loop        after the last tone start again, until Ctrl-C\n"
    "  --image FILE  use a calibration image saved by 'varnel cal save' instead of reading\n"
    "                the instrument's memory (which takes about 5 s)\n"
    "Prints one line per tone (number, start/step/wrap, the tone as 'varnel tone' prints it),\n"
    "rewritten in place on a terminal. Ctrl-C (or SIGTERM) stops the sweep after the tone\n"
    "being set; the instrument keeps the last tone. Exit status 0 at the end of the sweep,\n"
    "130 after Ctrl-C (128 + the signal's number), 1 when a tone did not reach the\n"
    "instrument (the sweep then ends at once).\n";

}  // namespace

const Command kSweepFreqCommand{
    .name = "sweep freq",
    .synopsis = "START STOP STEP --level DBM --step-ms N [--loop] [--image FILE]",
    .summary = "sweep the frequency at a fixed level",
    .details =
        "Sets START MHz at DBM dBm, then every N ms adds STEP MHz while the result does\n"
        "not exceed STOP MHz; beyond it the sweep ends, or with --loop sets START again.\n"
        "The same tones, in the same order, as the window's frequency sweep.\n"
        "  --level DBM   the level of every tone (whole dBm)\n",
    .footer = kScheduleHelp,
    .options = kFreqOptions,
    .minPositionals = 3,
    .maxPositionals = 3,
    .run = RunSweepFreq,
};

const Command kSweepAmplCommand{
    .name = "sweep ampl",
    .synopsis = "START STOP STEP --freq MHZ --step-ms N [--loop] [--image FILE]",
    .summary = "sweep the level at a fixed frequency",
    .details =
        "Sets START dBm at MHZ MHz, then every N ms adds STEP dB while the result does not\n"
        "exceed STOP dBm; beyond it the sweep ends, or with --loop sets START again. Levels\n"
        "and the step are whole dBm (a fraction is dropped toward zero), as in the window.\n"
        "  --freq MHZ    the frequency of every tone\n",
    .footer = kScheduleHelp,
    .options = kAmplOptions,
    .minPositionals = 3,
    .maxPositionals = 3,
    .run = RunSweepAmpl,
};

const Command kSweepFileCommand{
    .name = "sweep file",
    .synopsis = "LIST --step-ms N [--loop] [--image FILE]",
    .summary = "play the entries of a sweep list file",
    .details =
        "Sets the entries of the sweep list file LIST one after the other, one every N ms;\n"
        "after the last the sweep ends, or with --loop starts again at the first. LIST is\n"
        "read as the window reads it: a header line, then lines 'MHZ;DBM' (a further ';'\n"
        "starts a comment) up to the first empty line.\n",
    .footer = kScheduleHelp,
    .options = kFileOptions,
    .minPositionals = 1,
    .maxPositionals = 1,
    .run = RunSweepFile,
};

}  // namespace varnel::cli
