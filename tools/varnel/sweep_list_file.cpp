#include "sweep_list_file.h"

#include "controller/core/text_conversion.h"
#include "errors.h"
#include "number_arguments.h"

namespace varnel::cli {
namespace {

// The header is line 1, so entry i stands on line i + 2.
constexpr std::size_t kFirstEntryLine = 2;

}  // namespace

quorvel::SweepList LoadSweepListArgument(const std::string& path) {
  quorvel::SweepListLoad load = quorvel::LoadSweepListFile(path);
  if (load.error == quorvel::SweepListError::kNoEntry) {
    throw CommandError(path +
                       " holds no sweep list entry: after a header line, each line is "
                       "a frequency in MHz, ';' and a level in dBm.");
  }
  if (load.error != quorvel::SweepListError::kNone) {
    throw CommandError(quorvel::SweepListLoadMessage(load, path));
  }
  for (std::size_t i = 0; i < load.entries.size(); ++i) {
    const std::string& frequency = load.entries[i].frequency;
    if (!FrequencyCovered(quorvel::FrequencyTextToHz(frequency))) {
      throw CommandError("line " + std::to_string(i + kFirstEntryLine) + " of " + path +
                         ": the frequency " + frequency +
                         " MHz is outside the calibrated range, 0 up to 4415 MHz.");
    }
  }
  return std::move(load.entries);
}

}  // namespace varnel::cli
