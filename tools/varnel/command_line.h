// command_line.h - the tool's words as typed after its name, and what they make it do.
#pragma once

#include <span>
#include <string_view>

namespace varnel::cli {

/// Finds the command the first one or two words name and runs it on the words after them.
/// \returns the exit status: kExitOk (done, or help or the version printed), kExitUsage (the
/// words name no command or are wrong for it: a message on stderr and nothing sent to the
/// instrument), kExitFailed (a file, the driver or the instrument failed: a message on stderr), or
/// kExitSignalBase + n for a sweep stopped by signal n.
int RunCommandLine(std::span<const std::string_view> words);

}  // namespace varnel::cli
