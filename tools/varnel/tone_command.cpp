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

// tone accepts only these two options: the shared image and correction options.
constexpr OptionSpec kToneOptions[] = {kImageOption, kCorrectionOption};

// Both positionals are parsed and range-checked first, and the correction and image files are read
// next. Any bad argument or unreadable file therefore stops the command before the InstrumentLink
// is even created.
int RunTone(const Arguments &arguments) {
  const std::int64_t hz = FrequencyArgument("MHZ", arguments.positionals()[0]);
  const double dbm = LevelArgument("DBM", arguments.positionals()[1]);
  const CorrectionTable correction = ReadCorrectionOption(arguments);
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  InstrumentLink link;
  // The calibration must be prepared before SetTone, because the attenuator code is chosen from
  // the prediction that the calibration gives.
  PrepareCalibration(link, saved, /*sendsTones=*/true);
  // The correction for this table is handed to SetTone, which applies it when choosing the code;
  // only the resulting prediction is kept.
  const sweeplib::LevelPrediction tone = SetTone(link, hz, dbm, correction.Correction()).prediction;
  std::cout << DescribeTone(tone) << '\n';
  // A missed level is only a warning on stderr; the command still returns kExitOk after printing
  // the line.
  if (!tone.Reached()) std::cerr << "varnel tone: warning: " << MissedLevelText(tone) << '\n';
  return kExitOk;
}

}  // namespace

// Exactly two positionals, MHZ then DBM, are accepted; RunTone indexes positionals()[0] and [1]
// with no check of its own.
const Command kToneCommand{
    .name = "tone",
    .synopsis = "MHZ DBM [--image FILE] [--correction FILE]",
    .summary = "set one tone",
    .details =
        "Sets the frequency MHZ (in MHz, a decimal point or comma) and the level DBM (in dBm,\n"
        "as given: -12.5 asks for -12.5 dBm, where the window drops the fraction), after the\n"
        "calibration read, with the frames and pauses of VARNEL_SetFreqAmplitude but in exact\n"
        "10 Hz steps (the fraction of 10 Hz dropped): unlike the window, which passes the\n"
        "frequency as a 32-bit float, rounded to 24 bits above 16.8 MHz. Prints the frequency\n"
        "the instrument receives, the level, the attenuator code the library chose and the\n"
        "output level the calibration predicts for it; warns when that level misses the level\n"
        "asked of the instrument (DBM, corrected with --correction) by more than 0.5 dB.\n"
        "Frequencies from 0 MHz to below 4415 MHz, which the calibration covers. Exit status 1\n"
        "when no instrument is found, the calibration read stopped short, or the library\n"
        "reports that the tone did not reach the instrument.\n"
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
