// command.h - one subcommand of the tool: its words, its help and what runs it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "arguments.h"

namespace varnel::cli {

struct Command {
  std::string_view name;      // "tone", "sweep freq"
  std::string_view synopsis;  // what follows the name in the usage line
  std::string_view summary;   // one line for the list of commands
  std::string_view details;   // the rest of its --help
  std::string_view footer;    // help text shared with other commands, after the details
  std::span<const OptionSpec> options;
  std::size_t minPositionals;
  std::size_t maxPositionals;
  /// Carries out the command. \returns the exit status; throws UsageError or CommandError.
  int (*run)(const Arguments &arguments);
};

// Options several commands share.
inline constexpr OptionSpec kImageOption{"image", true};
/// Taken from the command line before a command reads it: every command takes it.
inline constexpr std::string_view kDeviceOption = "device";
inline constexpr OptionSpec kCsvOption{"csv", false};

inline constexpr std::string_view kImageHelp =
    "  --image FILE  use a calibration image saved by 'varnel cal save' instead of reading\n"
    "                the instrument's memory (which takes about 5 s)\n";

extern const Command kDevicesCommand;
extern const Command kToneCommand;
extern const Command kSweepFreqCommand;
extern const Command kSweepAmplCommand;
extern const Command kSweepFileCommand;
extern const Command kCalDumpCommand;
extern const Command kCalSaveCommand;
extern const Command kCalPlotCommand;
extern const Command kPlanCommand;
extern const Command kServeCommand;

}  // namespace varnel::cli
