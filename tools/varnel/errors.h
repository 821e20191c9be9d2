// errors.h - the two ways a command fails, told apart by the exit status.
#pragma once

#include <stdexcept>

namespace varnel::cli {

/// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;        // a file, the driver or the instrument failed
inline constexpr int kExitUsage = 2;         // the command line was wrong; nothing was sent
inline constexpr int kExitSignalBase = 128;  // a sweep stopped by signal n: 128 + n (Ctrl-C 130)

/// A command line that cannot be carried out: the message is followed by a hint at --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A file the command reads for its options is not laid out as it must be: the message names
/// the file, the line and what is wrong there. Ends with kExitUsage, as a wrong command line.
struct FileSyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A failure while carrying out a valid command line (a file, the driver, the instrument).
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A failure the device library has already told in its one line on stderr (a driver that
/// cannot be loaded): the command ends with kExitFailed and adds no second message.
struct ReportedFailure : std::runtime_error {
  ReportedFailure() : std::runtime_error("reported by the device library") {}
};

}  // namespace varnel::cli
