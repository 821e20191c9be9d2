// varnel cal dump | save: the calibration image decoded, or saved raw.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <span>

#include "command.h"
#include "errors.h"
#include "instrument_model.h"
#include "linked_instrument.h"
#include "output_path.h"
#include "text_format.h"

namespace varnel::cli {
namespace {

constexpr OptionSpec kDumpOptions[] = {kImageOption, kCsvOption};
constexpr OptionSpec kSaveOptions[] = {kImageOption};

// Table entries hold hundredths: a stored 1234 prints as 12.34.
constexpr double kHzPerMhz = 1e6;
constexpr double kHundredths = 100.0;

// The frequency of an entry in MHz. For example, an entry0Hz of 10 MHz and a stepHz of 50 MHz put
// entry 3 at 160 MHz.
double EntryMhz(const CalibrationTable &table, std::size_t entry) {
  return (table.entry0Hz + static_cast<double>(entry) * table.stepHz) / kHzPerMhz;
}

/// Whether the selection ever reads the entry: some frequency of the band has it as its nearest
/// table point. Only band 6's last slot (2210 MHz, beyond the band) is never read.
bool EntryRead(std::span<const LevelBand> bands, std::size_t band, std::size_t entry) {
  const CalibrationTable &table = bands[band].levels;
  // The entry counts for frequencies within half a step either side of its point. It is read if
  // that span overlaps the band, which runs from the band's fromHz up to the next band's fromHz.
  // The last band has no next band, so 1e300 stands in as an unbounded end.
  const double pointHz = table.entry0Hz + static_cast<double>(entry) * table.stepHz;
  const double bandEnd = band + 1 < bands.size() ? bands[band + 1].fromHz : 1e300;
  return pointHz - table.stepHz / 2 < bandEnd && pointHz + table.stepHz / 2 > bands[band].fromHz;
}

// Bands are printed numbered from 1 and entries from 0. CSV rows leave to_mhz empty because a
// level entry is a single frequency.
void DumpLevelTables(CalibrationImage image, const CalibrationLayout &layout, bool csv) {
  if (!csv)
    std::cout << "Level tables: output level with no section switched in\n"
                 " band  entry       MHz  level dBm\n";
  for (std::size_t band = 0; band < layout.levelBands.size(); ++band) {
    const CalibrationTable &table = layout.levelBands[band].levels;
    for (std::size_t entry = 0; entry < table.entries; ++entry) {
      const double level = LoadEntry(image, EntryOffset(table, entry)) / kHundredths;
      std::cout << (csv ? sweeplib::Format("level,%zu,%zu,%g,,%.2f\n", band + 1, entry,
                                           EntryMhz(table, entry), level)
                        : sweeplib::Format(
                              "%5zu  %5zu  %8g  %9.2f%s\n", band + 1, entry, EntryMhz(table, entry),
                              level,
                              EntryRead(layout.levelBands, band, entry) ? "" : "  (never read)"));
    }
  }
}

// Sections are printed numbered from 0, unlike bands. Each entry runs from its own frequency to
// the next entry's, so the last entry's upper end lies one step past the table.
void DumpSectionTables(CalibrationImage image, const CalibrationLayout &layout, bool csv) {
  if (!csv)
    std::cout << "Section tables: change of output level when the section is switched in\n"
                 " section  entry  from MHz    to MHz  change dB\n";
  for (std::size_t section = 0; section < layout.sectionTables.size(); ++section) {
    const CalibrationTable &table = layout.sectionTables[section];
    for (std::size_t entry = 0; entry < table.entries; ++entry) {
      const double change = LoadEntry(image, EntryOffset(table, entry)) / kHundredths;
      const double from = EntryMhz(table, entry);
      const double to = EntryMhz(table, entry + 1);
      std::cout << (csv ? sweeplib::Format("section,%zu,%zu,%g,%g,%.2f\n", section, entry, from, to,
                                           change)
                        : sweeplib::Format("%8zu  %5zu  %8g  %8g  %9.2f\n", section, entry, from,
                                           to, change));
    }
  }
}

// The image comes from --image if given, else from the instrument, before anything is printed. In
// CSV mode one header covers both tables, and the first column ("level" or "section") tells them
// apart.
int RunCalDump(const Arguments &arguments) {
  const bool csv = arguments.Has("csv");
  InstrumentLink link;
  const ImageBytes image = PrepareCalibration(link, ReadImageOption(arguments), false);
  if (csv) std::cout << "table,number,entry,mhz,to_mhz,value\n";
  // The offsets and steps used to decode the image come from the layout of the instrument in use.
  const CalibrationLayout &layout = InstrumentInUse().calibration;
  DumpLevelTables(image, layout, csv);
  if (!csv) std::cout << '\n';
  DumpSectionTables(image, layout, csv);
  return kExitOk;
}

int RunCalSave(const Arguments &arguments) {
  // Run has already checked for exactly one positional, so index 0 exists.
  const std::string path = arguments.positionals()[0];
  const bool toStandardOutput = path == kStandardOutputName;
  // The terminal refusal comes before any file or instrument access.
  if (toStandardOutput && isatty(STDOUT_FILENO)) {
    throw UsageError(
        "the 4096 raw bytes are not for a terminal: send them to a file or a pipe "
        "('varnel cal save - > cal.bin').");
  }
  // The --image file is read and the output path checked before the link is opened, so those
  // errors come before the slower memory read.
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  if (!toStandardOutput) RequireWritablePath(path);
  // The read comes first and fails as a whole, so a failed read writes nothing at all.
  InstrumentLink link;
  WriteImageFile(path, PrepareCalibration(link, saved, false));
  return kExitOk;
}

}  // namespace

// Both limits are 0, so any positional word fails with "too many arguments." in Run.
const Command kCalDumpCommand{
    .name = "cal dump",
    .synopsis = "[--csv] [--image FILE]",
    .summary = "print the calibration tables decoded",
    .details =
        "Reads the instrument's calibration memory and prints its tables: per band and entry\n"
        "the frequency and the level with no attenuator section switched in (dBm), then per\n"
        "section and entry the frequency range and the change of level that switching the\n"
        "section in causes (dB). The levels are the memory's values; from 28 MHz up the\n"
        "library lowers them by 0.7 dB less 0.01 dB per 100 MHz before choosing a code.\n"
        "  --csv         comma-separated: table,number,entry,mhz,to_mhz,value\n",
    .footer = kImageHelp,
    .options = kDumpOptions,
    .minPositionals = 0,
    .maxPositionals = 0,
    .run = RunCalDump,
};

// OUT is the one required positional; "-" means standard output.
const Command kCalSaveCommand{
    .name = "cal save",
    .synopsis = "OUT [--image FILE]",
    .summary = "save the calibration memory's 4096 raw bytes",
    .details =
        "Reads the instrument's calibration memory and writes its 4096 bytes unchanged to\n"
        "OUT (\"-\": standard output, not a terminal), for --image on the other commands.\n"
        "OUT is replaced only once the whole image is written. Exit status 1, with the\n"
        "address where the read stopped and nothing written, when the instrument does not\n"
        "answer every read whole.\n",
    .footer = kImageHelp,
    .options = kSaveOptions,
    .minPositionals = 1,
    .maxPositionals = 1,
    .run = RunCalSave,
};

}  // namespace varnel::cli
