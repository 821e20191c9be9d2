// served_instruments_file.h - which instruments a running varnel serve holds, and where it serves
// them, kept in a small file so that `varnel devices` can tell the user why a listed device does
// not open (the server holds it) and where to reach it instead.
//
// One file per server process, named PID.served, in a runtime folder (see ForThisProcess). Text,
// each line ended by '\n', fields separated by one tab:
//
//   varnel-served<TAB>1                  the format and its version
//   SERIAL<TAB>HOST:PORT<TAB>present     an instrument served now
//   SERIAL<TAB>HOST:PORT<TAB>lost        one the server lost and waits for
//
// A later version may add fields after the third, which a reader of version 1 ignores; the
// version changes only for what such a reader would misread. A field is printable ASCII without
// spaces. The file is replaced whole, so a file cut short (its last
// line without '\n') is one that was not written by a server, and is not believed.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::serve {

struct ServedEntry {
  std::string serial;
  std::string where;  // the address its clients connect to, "127.0.0.1:5025"
  bool present;       // false: lost, the server waits for it to come back

  friend bool operator==(const ServedEntry &, const ServedEntry &) = default;
};

/// The file of one server process: written as instruments come and go, removed when it ends.
class ServedInstrumentsFile {
 public:
  /// The file of this process: PID.served in $RUNTIME_DIRECTORY (the folder systemd makes for a
  /// service with RuntimeDirectory=varnel) when it is set, else in $XDG_RUNTIME_DIR/varnel (made
  /// with mode 0700 when missing). Only absolute paths are taken. \returns nothing when neither
  /// variable gives one, or the folder could not be made.
  static std::optional<std::filesystem::path> ForThisProcess();

  explicit ServedInstrumentsFile(std::filesystem::path path);
  /// Removes the file.
  ~ServedInstrumentsFile();
  ServedInstrumentsFile(const ServedInstrumentsFile &) = delete;
  ServedInstrumentsFile &operator=(const ServedInstrumentsFile &) = delete;

  /// Replaces the file's content whole: a temporary beside it, then renamed over it, so that a
  /// reader never sees half of it. \returns empty; or why it could not, naming the file (an
  /// entry the format cannot carry, such as a serial with a space, or the system's error).
  std::string Write(std::span<const ServedEntry> entries);

 private:
  std::filesystem::path path_;
};

/// The file's text for `entries`. \returns nothing when an entry holds a field the format
/// cannot carry (empty, too long, a space or a byte outside printable ASCII).
std::optional<std::string> ServedInstrumentsText(std::span<const ServedEntry> entries);
/// The entries of a file's text. \returns nothing when the text is not a whole file of this
/// format: another heading, a line without its three fields, a state other than present or
/// lost, a field the format does not allow, or a last line without its '\n'.
std::optional<std::vector<ServedEntry>> ParseServedInstruments(std::string_view text);

struct ServerHolding {
  int pid;
  std::vector<ServedEntry> entries;
};

/// What every running server holds: the files PID.served in /run/varnel, $RUNTIME_DIRECTORY and
/// $XDG_RUNTIME_DIR/varnel whose process still runs, in the order of their pids. A file of a
/// process that has ended, one that cannot be read, is not a regular file, is larger than any
/// server writes, or does not parse is skipped.
std::vector<ServerHolding> ReadServedInstruments();

}  // namespace varnel::serve
