/*
 * Reads the serve configuration file into one ServedInstance for each line that holds words, and
 * finds the line for a serial. Parse splits the text at newlines and each line into
 * blank-separated words. ReadLine checks the serial, the LISTEN column and the options, and turns
 * them into varnel serve words led by "--listen". CheckAgainstEarlier refuses a serial or a port
 * that an earlier line already has. Each error is rethrown with the file name and line number.
 * InstanceArguments serves --instance: it reads the file and parses the words of the found line as
 * options.
 */
#include "serve_instances.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "errors.h"

namespace varnel::cli {
namespace {

// The options the file's columns or the unit give, never a line's options.
constexpr std::string_view kNotLineOptions[] = {"listen", kInstanceOption, kConfigOption};
// A bare PORT in the LISTEN column is bound to this host by ListenText.
constexpr std::string_view kLoopbackHost = "127.0.0.1";

std::vector<std::string_view> WordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    // A word that starts with '#' ends the line's words; a '#' inside a word stays part of it, so
    // "A1 5025 x#y" keeps "x#y".
    if (at == std::string_view::npos || line[at] == '#') return words;
    // The last word has no blank after it; find_first_of gives npos, and min clamps it to the
    // line's end.
    const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

bool IsSerial(std::string_view word) {
  // The cast keeps bytes above 127 from reaching isalnum as negative values. '*' fails this test,
  // so callers test kAnySerial first.
  return !word.empty() && std::ranges::all_of(word, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

std::vector<OptionSpec> LineOptions(std::span<const OptionSpec> serveOptions) {
  std::vector<OptionSpec> options;
  std::ranges::copy_if(serveOptions, std::back_inserter(options), [](const OptionSpec &option) {
    // The three options of kNotLineOptions are left out, so a line's options are never parsed as
    // one of them.
    return std::ranges::find(kNotLineOptions, option.name) == std::end(kNotLineOptions);
  });
  return options;
}

std::string ListenText(std::string_view listen) {
  if (listen.find(':') != std::string_view::npos) return std::string(listen);
  return std::string(kLoopbackHost) + ":" + std::string(listen);
}

/// The port a LISTEN column names; 0 when it is not a number (the option check says why).
unsigned PortOf(std::string_view listen) {
  const std::string_view text = listen.substr(listen.rfind(':') + 1);
  unsigned port = 0;
  std::from_chars(text.data(), text.data() + text.size(), port);
  return port;
}

/// Reads one line that holds words; throws UsageError saying what is wrong with it.
ServedInstance ReadLine(std::span<const std::string_view> words, std::size_t line,
                        std::span<const OptionSpec> lineOptions,
                        std::span<const OptionSpec> serveOptions,
                        const ServeInstances::OptionCheck &check) {
  // Parse skips lines without words, so words[0] exists.
  const std::string_view serial = words[0];
  if (serial != kAnySerial && !IsSerial(serial)) {
    throw UsageError("'" + std::string(serial) +
                     "' is no serial number (letters and digits) and not '*'.");
  }
  if (words.size() < 2) {
    throw UsageError(std::string(serial) + " needs a port: PORT or HOST:PORT after it.");
  }
  const Arguments options = Arguments::Parse(words.subspan(2), lineOptions);
  if (!options.positionals().empty()) {
    throw UsageError("'" + options.positionals().front() + "' is no option (they start with --).");
  }
  if (options.helpRequested()) throw UsageError("--help is no option of a line.");
  // words[1] is therefore the listen text that PortOf reads later; the line's own option words
  // follow it unchanged.
  ServedInstance instance{std::string(serial), line, {"--listen", ListenText(words[1])}};
  instance.words.insert(instance.words.end(), words.begin() + 2, words.end());
  const std::vector<std::string_view> all(instance.words.begin(), instance.words.end());
  // All the words are parsed again, now against every serve option, so that `check` sees the
  // values just as varnel serve would on its command line.
  check(Arguments::Parse(all, serveOptions));
  return instance;
}

/// Throws UsageError when `instance` serves a serial or takes a port an earlier line has.
void CheckAgainstEarlier(const ServedInstance &instance,
                         const std::vector<ServedInstance> &earlier) {
  // A port of 0 is never compared, so it cannot collide.
  const unsigned port = PortOf(instance.words[1]);
  for (const ServedInstance &other : earlier) {
    // Two '*' lines collide here too, because '*' is compared like any serial.
    if (other.serial == instance.serial) {
      throw UsageError(instance.serial + " is served by line " + std::to_string(other.line) +
                       " already.");
    }
    if (port != 0 && PortOf(other.words[1]) == port) {
      throw UsageError("port " + std::to_string(port) + " is taken by line " +
                       std::to_string(other.line) + " already.");
    }
  }
}

}  // namespace

ServeInstances ServeInstances::Parse(std::string_view text, std::string_view fileName,
                                     std::span<const OptionSpec> serveOptions,
                                     const OptionCheck &check) {
  const std::vector<OptionSpec> lineOptions = LineOptions(serveOptions);
  ServeInstances instances;
  std::size_t line = 0;
  for (std::size_t start = 0; start < text.size();) {
    // A last line with no newline gives npos, which is clamped to the end. A final '\n' adds no
    // line, because start then equals the size.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::vector<std::string_view> words = WordsOf(text.substr(start, end - start));
    start = end + 1;
    // Empty and comment lines are counted too, so the numbers in errors match the file.
    ++line;
    if (words.empty()) continue;
    try {
      ServedInstance instance = ReadLine(words, line, lineOptions, serveOptions, check);
      CheckAgainstEarlier(instance, instances.instances_);
      instances.instances_.push_back(std::move(instance));
    } catch (const UsageError &error) {
      throw FileSyntaxError(std::string(fileName) + ":" + std::to_string(line) + ": " +
                            error.what());
    }
  }
  return instances;
}

ServeInstances ServeInstances::Read(const std::string &path,
                                    std::span<const OptionSpec> serveOptions,
                                    const OptionCheck &check) {
  std::ifstream in(path);
  if (!in) throw CommandError("cannot read " + path + ": " + std::strerror(errno) + ".");
  std::ostringstream text;
  text << in.rdbuf();  // an empty file leaves `text` failed and empty, which is what it holds
  return Parse(text.str(), path, serveOptions, check);
}

// A line with the exact serial wins over the '*' line wherever it stands in the file.
const ServedInstance *ServeInstances::Find(std::string_view serial) const {
  const auto own = std::ranges::find(instances_, serial, &ServedInstance::serial);
  if (own != instances_.end()) return &*own;
  const auto any = std::ranges::find(instances_, kAnySerial, &ServedInstance::serial);
  return any != instances_.end() ? &*any : nullptr;
}

std::optional<Arguments> InstanceArguments(const Arguments &commandLine,
                                           std::span<const OptionSpec> serveOptions,
                                           const ServeInstances::OptionCheck &check) {
  const std::optional<std::string> serial = commandLine.Value(kInstanceOption);
  const std::optional<std::string> config = commandLine.Value(kConfigOption);
  // Without --instance the command line is returned unchanged and no file is read.
  if (!serial) return commandLine;
  // The first option given on the command line, in serveOptions order, is named; only --instance
  // and --config may stand beside it.
  for (const OptionSpec &option : serveOptions) {
    if (option.name == kInstanceOption || option.name == kConfigOption ||
        !commandLine.Has(option.name)) {
      continue;
    }
    throw UsageError("--instance takes its options from the file; give --" +
                     std::string(option.name) + " there, not on the command line.");
  }
  if (!IsSerial(*serial)) {
    throw UsageError("--instance takes a serial number (letters and digits), not '" + *serial +
                     "'.");
  }
  const std::string path = config.value_or(std::string(kServeInstancesPath));
  const ServeInstances instances = ServeInstances::Read(path, serveOptions, check);
  const ServedInstance *instance = instances.Find(*serial);
  // RunServe treats this empty result as a normal exit with status ok.
  if (instance == nullptr) {
    std::cerr << "varnel serve: " << path << " serves no instrument " << *serial
              << " (no line names it, and there is no line '*'); not serving it.\n";
    return std::nullopt;
  }
  // These words passed `check` when the file was parsed.
  const std::vector<std::string_view> words(instance->words.begin(), instance->words.end());
  return Arguments::Parse(words, serveOptions);
}

}  // namespace varnel::cli
