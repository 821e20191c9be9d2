/*
 * Dispatches the tool's top-level words to one of the subcommands in kCommands. RunCommandLine
 * handles no words, help and --version first, then matches a one- or two-word command name and
 * hands the remaining words to Run. Run removes --device, parses against the command's options,
 * checks the positional count and calls the command's run function. Run turns the exceptions that
 * parsing and running throw into an exit status and, where needed, a message on stderr. A first
 * word that only names a group, such as "sweep", lists that group's commands.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "errors.h"
#include "linked_instrument.h"
#include "varnel_version.h"

namespace varnel::cli {
namespace {

// This order is both the order of the printed list and the order in which names are matched.
constexpr std::array kCommands = {
    &kDevicesCommand, &kToneCommand,    &kSweepFreqCommand, &kSweepAmplCommand, &kSweepFileCommand,
    &kCalDumpCommand, &kCalSaveCommand, &kCalPlotCommand,   &kPlanCommand,      &kServeCommand,
};

bool IsHelpWord(std::string_view word) {
  // The bare word "help" is accepted only as the first or second top-level word; Arguments::Parse
  // knows only "--help" and "-h".
  return word == "--help" || word == "-h" || word == "help";
}

/// The commands whose name starts with `prefix` ("sweep" lists the three sweeps).
void PrintCommandList(std::ostream &out, std::string_view prefix) {
  out << "usage: varnel <command> [arguments]; varnel <command> --help for its details;\n"
         "       varnel --version\n\n";
  for (const Command *command : kCommands) {
    if (!command->name.starts_with(prefix)) continue;
    // Pads each name to 12 columns so the summaries line up.
    out << "  " << command->name << std::string(12 - command->name.size(), ' ') << command->summary
        << '\n';
  }
  out << "\nThe USB driver is $VARNEL_D2XX (libvarnel_sim.so for the virtual instrument), else\n"
         "libvarnel_ftdi.so beside the tool or, as installed, in <libdir>/varnel/. Every command\n"
         "takes --device SERIAL to use the instrument with that serial number ('varnel devices'\n"
         "lists them) instead of device 0.\n";
}

void PrintHelp(const Command &command) {
  std::cout << "usage: varnel " << command.name;
  if (!command.synopsis.empty()) std::cout << ' ' << command.synopsis;
  std::cout << "\n\n" << command.details << command.footer;
}

/// The command named by the first one or two words; `used` receives how many words name it.
const Command *FindCommand(std::span<const std::string_view> words, std::size_t &used) {
  for (const Command *command : kCommands) {
    const std::string_view name = command->name;
    const std::size_t space = name.find(' ');
    // Expects at least one word, which RunCommandLine ensures. For "sweep freq 100", the two-word
    // branch matches kSweepFreqCommand and sets used to 2.
    if (space == std::string_view::npos && words[0] == name) {
      used = 1;
      return command;
    }
    if (space != std::string_view::npos && words.size() > 1 && words[0] == name.substr(0, space) &&
        words[1] == name.substr(space + 1)) {
      used = 2;
      return command;
    }
  }
  return nullptr;
}

bool IsGroup(std::string_view word) {
  // The word must be the whole first part of a two-word name: "cal" is a group, but "ca" is not,
  // because the next character after it is not a space.
  return std::ranges::any_of(kCommands, [&](const Command *command) {
    return command->name.starts_with(word) && command->name.size() > word.size() &&
           command->name[word.size()] == ' ';
  });
}

int Run(const Command &command, std::span<const std::string_view> allWords) {
  const std::string name(command.name);
  try {
    // A copy, because TakeOption erases from the vector.
    std::vector<std::string_view> words(allWords.begin(), allWords.end());
    // Taking --device here lets every command accept it without listing it in its options. The
    // device is chosen even when --help follows.
    if (std::optional<std::string> serial = TakeOption(words, kDeviceOption)) ChooseDevice(*serial);
    const Arguments arguments = Arguments::Parse(words, command.options);
    // Help is answered before the positional count is checked, so "--help" works whatever else is
    // given.
    if (arguments.helpRequested()) {
      PrintHelp(command);
      return kExitOk;
    }
    const std::size_t count = arguments.positionals().size();
    if (count < command.minPositionals || count > command.maxPositionals) {
      throw UsageError(count < command.minPositionals ? "too few arguments."
                                                      : "too many arguments.");
    }
    return command.run(arguments);
  } catch (const UsageError &error) {
    std::cerr << "varnel " << name << ": " << error.what() << "\nusage: varnel " << name << ' '
              << command.synopsis << "\nTry 'varnel " << name << " --help'.\n";
    return kExitUsage;
  } catch (const FileSyntaxError &error) {
    std::cerr << "varnel " << name << ": " << error.what() << '\n';
    return kExitUsage;
  } catch (const ReportedFailure &) {
    return kExitFailed;
  } catch (const std::exception &error) {  // CommandError, or a failure of the standard library
    std::cerr << "varnel " << name << ": " << error.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace

int RunCommandLine(std::span<const std::string_view> words) {
  if (words.empty()) {
    PrintCommandList(std::cerr, "");
    return kExitUsage;
  }
  if (IsHelpWord(words[0])) {
    PrintCommandList(std::cout, "");
    return kExitOk;
  }
  if (words[0] == "--version") {
    std::cout << "varnel " VARNEL_VERSION "\n";
    return kExitOk;
  }
  std::size_t used = 0;
  // Only the words after the command's name reach Run.
  if (const Command *command = FindCommand(words, used)) return Run(*command, words.subspan(used));
  const bool group = IsGroup(words[0]);
  // "varnel sweep --help" lists just the three sweeps.
  if (group && words.size() > 1 && IsHelpWord(words[1])) {
    PrintCommandList(std::cout, words[0]);
    return kExitOk;
  }
  // Streamed piece by piece: GCC 12 at -O3 takes a literal + std::string here for an overlapping
  // copy (-Wrestrict).
  if (group) {
    std::cerr << "varnel: '" << words[0] << "' needs one of these:\n";
  } else {
    std::cerr << "varnel: unknown command '" << words[0] << "'.\n";
  }
  // A group given without a known subcommand lists only its own commands; an unknown word lists
  // them all.
  PrintCommandList(std::cerr, group ? words[0] : "");
  return kExitUsage;
}

}  // namespace varnel::cli
