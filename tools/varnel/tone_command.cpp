// varnel tone: one tone, set as the window's Apply sets it.
#include <iostream>
#include <optional>

#include "command.h"
#include "correction_file.h"
#include "errors.h"
#include "linked_instrument.h"
#include "number_arguments.h"
#include "tone_text.h"

namespace varnel::cli {
namespace {

constexpr OptionSpec kToneOptions[] = {kImageOption, kCorrectionOption};

int RunTone(const Arguments &arguments) {
  const std::int64_t hz = FrequencyArgument("MHZ", arguments.positionals()[0]);
  const std::int32_t dbm = LevelArgument("DBM", arguments.positionals()[1]);
  const CorrectionTable correction = ReadCorrectionOption(arguments);
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  PrepareCalibration(saved, /*sendsTones=*/true);
  const sweeplib::LevelPrediction tone = SetTone(hz, dbm, correction.Correction()).prediction;
  std::cout << DescribeTone(tone) << '\n';
  if (!tone.Reached()) std::cerr << "varnel tone: warning: " << MissedLevelText(tone) << '\n';
  return kExitOk;
}

}  // namespace

const Command kToneCommand{
    .name = "tone",
    .synopsis = "MHZ DBM [--image FILE] [--correction FILE]",
    .summary = "set one tone",
    .details =
        "Sets the frequency MHZ (in MHz, a decimal point or comma) and the level DBM (in dBm,\n"
        "whole dBm: a fraction is dropped toward zero, as in the window), after the calibration\n"
        "read, with the frames and pauses of VARNEL_SetFreqAmplitude but in exact 10 Hz steps\n"
        "(the fraction of 10 Hz dropped): unlike the window, which passes the frequency as a\n"
        "32-bit float, rounded to 24 bits above 16.8 MHz. Prints the frequency the\n"
        "instrument receives, the level, the attenuator code the library\n"
        "chose and the output level the calibration predicts for it; warns when that level\n"
        "misses DBM by more than 0.5 dB. Frequencies from 0 MHz to below 4415 MHz, which the\n"
        "calibration covers. Exit status 1 when no instrument is found, the calibration read\n"
        "stopped short, or the library reports that the tone did not reach the instrument.\n"
        "  --correction FILE  ask the instrument for DBM plus the dB the flatness file FILE\n"
        "                gives at MHZ (lines 'MHZ;DB', the dB added to the output to make up\n"
        "                for a loss there; linear between lines, held beyond the ends; empty\n"
        "                lines and '#' comments skipped); the code is chosen for that level\n",
    .footer = kImageHelp,
    .options = kToneOptions,
    .minPositionals = 2,
    .maxPositionals = 2,
    .run = RunTone,
};

}  // namespace varnel::cli
