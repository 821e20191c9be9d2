// varnel plan: for each tone of a sweep list (or one tone), the code the library will choose and
// the level the calibration predicts, before any RF goes out.
#include <iostream>
#include <optional>

#include "command.h"
#include "errors.h"
#include "linked_instrument.h"
#include "number_arguments.h"
#include "sweep_list_file.h"
#include "text_conversion.h"
#include "text_format.h"
#include "tone_text.h"

namespace varnel::cli {
namespace {

// Both --freq and --level take a value, alongside the shared image and csv options.
constexpr OptionSpec kPlanOptions[] = {{"freq", true}, {"level", true}, kImageOption, kCsvOption};

/// The tones to plan, as whole Hz and the level as given: the list's entries, or the one of --freq
/// and --level.
std::vector<std::pair<std::int64_t, double>> PlannedTones(const Arguments &arguments) {
  // Giving either option alone selects single-tone mode; Required below then insists on both.
  const bool single = arguments.Has("freq") || arguments.Has("level");
  // This is true both when a list file and an option are given together, and when neither is
  // given, so both mistakes get the same message.
  if (single == !arguments.positionals().empty()) {
    throw UsageError("give either a sweep list file or --freq MHZ and --level DBM.");
  }
  if (single) {
    return {{FrequencyArgument("--freq", arguments.Required("freq", "MHZ")),
             LevelArgument("--level", arguments.Required("level", "DBM"))}};
  }
  std::vector<std::pair<std::int64_t, double>> tones;
  // The list file is loaded before any link to the instrument is made.
  const sweeplib::SweepList entries = LoadSweepListArgument(arguments.positionals()[0], "plan");
  for (const sweeplib::SweepEntry &entry : entries) {
    // CheckedLevelDbm expects each amplitude to have been checked as a level already; otherwise it
    // throws instead of reporting a usage error.
    tones.emplace_back(sweeplib::FrequencyTextToHz(entry.frequency),
                       CheckedLevelDbm(entry.amplitude));
  }
  return tones;
}

// `number` is the 1-based entry number. CSV rows carry raw six-digit values and a yes/no column,
// while table rows use padded columns and a trailing note.
std::string PlanRow(std::size_t number, const sweeplib::LevelPrediction &plan, bool csv) {
  const std::string mhz = sweeplib::FormatFrequencyMhz(plan.requestedHz);
  if (csv) {
    return sweeplib::Format("%zu,%s,%s,%d,%.6f,%.6f,%s\n", number, mhz.c_str(),
                            FormatLevel(plan.requestedDbm).c_str(), plan.code, plan.predictedDbm,
                            plan.errorDb, plan.Reached() ? "yes" : "no");
  }
  return sweeplib::Format("%5zu  %13s  %13s  %4d  %13s  %8s%s\n", number, mhz.c_str(),
                          FormatLevel(plan.requestedDbm).c_str(), plan.code,
                          FormatDbm(plan.predictedDbm).c_str(), FormatDb(plan.errorDb).c_str(),
                          plan.Reached() ? "" : "  not reached within 0.5 dB");
}

int RunPlan(const Arguments &arguments) {
  const bool csv = arguments.Has("csv");
  // The tones are read before the link is made and the calibration prepared, so a bad argument
  // fails first.
  const auto tones = PlannedTones(arguments);
  InstrumentLink link;
  const ImageBytes image = PrepareCalibration(link, ReadImageOption(arguments), false);
  std::cout << (csv ? "entry,frequency_mhz,requested_dbm,code,predicted_dbm,error_db,reached\n"
                    : "entry  frequency MHz  requested dBm  code  predicted dBm  error dB\n");
  // The number of missed tones feeds the closing summary.
  std::size_t missed = 0;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const sweeplib::LevelPrediction plan =
        sweeplib::PredictLevel(image, tones[i].first, tones[i].second);
    missed += plan.Reached() ? 0 : 1;
    std::cout << PlanRow(i + 1, plan, csv);
  }
  // CSV output has no summary line, so it holds only the header and the rows.
  if (!csv) {
    // For example, with 3 tones and 1 missed, this prints "2 of 3 levels reached within 0.5 dB."
    std::cout << sweeplib::Format("%zu of %zu %s reached within 0.5 dB.\n", tones.size() - missed,
                                  tones.size(), tones.size() == 1 ? "level" : "levels");
  }
  // The exit code is success even when some levels were not reached.
  return kExitOk;
}

}  // namespace

// Either zero positionals or one is allowed; PlannedTones enforces the choice between a list and
// the options.
const Command kPlanCommand{
    .name = "plan",
    .synopsis = "LIST | --freq MHZ --level DBM  [--csv] [--image FILE]",
    .summary = "show the codes and levels a sweep list will give",
    .details =
        "For each entry of the sweep list file LIST (or the one tone of --freq and --level):\n"
        "the requested level, the attenuator code the library will choose, the output level\n"
        "the calibration predicts for it and the error (predicted minus requested) in dB.\n"
        "Levels no code reaches within 0.5 dB are marked. Sends no tone. LIST is checked as\n"
        "'varnel sweep file' checks it.\n"
        "  --csv         comma-separated: entry,frequency_mhz,requested_dbm,code,\n"
        "                predicted_dbm,error_db,reached\n",
    .footer = kImageHelp,
    .options = kPlanOptions,
    .minPositionals = 0,
    .maxPositionals = 1,
    .run = RunPlan,
};

}  // namespace varnel::cli
