// serve_instances.h - the file that says how each instrument is served (varnel-serve.service
// runs `varnel serve --config` with it for every instrument; `varnel serve --instance SERIAL`
// reads the one line for SERIAL). One line per instrument:
//
//   # comment (a word that starts with '#' begins one, up to the end of the line)
//   SERIAL  LISTEN  [OPTION]...
//
// SERIAL is the instrument's serial number (letters and digits), or '*' for every serial no
// other line names. LISTEN is what --listen takes (HOST:PORT) or a bare PORT on 127.0.0.1. The
// OPTIONs are those of varnel serve but --listen, --instance and --config, as on its command line
// (words split at blanks, no quoting). A serial that no line serves, where there is no '*' line,
// is not served at all. A file with no line, as installed, serves nothing to --instance and every
// instrument to --config.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"

namespace varnel::cli {

inline constexpr std::string_view kInstanceOption = "instance";
inline constexpr std::string_view kConfigOption = "config";
inline constexpr std::string_view kServeInstancesPath = "/etc/varnel/serve.conf";
/// The serial of the line that serves every serial no other line names.
inline constexpr std::string_view kAnySerial = "*";

/// One line of the file.
struct ServedInstance {
  std::string serial;  // or kAnySerial
  std::size_t line = 0;
  /// varnel serve's words for it: "--listen", HOST:PORT, then the line's options.
  std::vector<std::string> words;
};

class ServeInstances {
 public:
  /// Checks the options of a line as varnel serve would (their values); throws UsageError.
  using OptionCheck = std::function<void(const Arguments &)>;

  /// Reads the text of the file `fileName`, each line's options against `serveOptions` (those
  /// not a line's to give are left out) and `check`. Throws FileSyntaxError "FILE:LINE: what is
  /// wrong" for the first line that is not right, a serial given twice or a port taken twice.
  static ServeInstances Parse(std::string_view text, std::string_view fileName,
                              std::span<const OptionSpec> serveOptions, const OptionCheck &check);
  /// Parse of the file at `path`; throws CommandError naming it when it cannot be read.
  static ServeInstances Read(const std::string &path, std::span<const OptionSpec> serveOptions,
                             const OptionCheck &check);

  /// The line that serves `serial`: its own, else the '*' line; nullptr when none does.
  const ServedInstance *Find(std::string_view serial) const;

  /// Every line that serves, in the file's order.
  std::span<const ServedInstance> instances() const { return instances_; }

 private:
  std::vector<ServedInstance> instances_;
};

/// What `varnel serve` runs with: without --instance, `commandLine` itself. With --instance
/// SERIAL, the options the file (--config FILE, else kServeInstancesPath) gives that serial
/// (the caller chooses the device by it); empty when the file serves it not (said on stderr).
/// Throws UsageError when --instance comes with other options (the file gives them).
std::optional<Arguments> InstanceArguments(const Arguments &commandLine,
                                           std::span<const OptionSpec> serveOptions,
                                           const ServeInstances::OptionCheck &check);

}  // namespace varnel::cli
