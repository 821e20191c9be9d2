/*
 * Loads a sweep list file into entries and turns a failed load into the user's message.
 * LoadSweepListFile opens the file through FileLines and maps a failed open's errno to a
 * SweepListError. Otherwise ReadEntries skips the header and splits each later line with NextField
 * into frequency and amplitude. Running out of memory anywhere becomes kOutOfMemory, and
 * SweepListLoadMessage looks up the error's text and fills in the path and line.
 */
#include "sweep_list.h"

#include <cerrno>
#include <new>

#include "file_lines.h"

namespace quorvel {
namespace {

// Errno values missing from the table below count as kUnknown.
struct OpenErrorCause {
  int errnoValue;
  SweepListError error;
};

// Why a sweep list file could not be opened, as the user is told.
constexpr OpenErrorCause kOpenErrorCauses[] = {
    {ENOENT, SweepListError::kNotFound},
    {ENOTDIR, SweepListError::kIncorrectPath},
    {ENAMETOOLONG, SweepListError::kIncorrectPath},
    {ELOOP, SweepListError::kIncorrectPath},
    {EINVAL, SweepListError::kIncorrectPath},
    {EACCES, SweepListError::kAccessDenied},
    {EPERM, SweepListError::kAccessDenied},
    {EBUSY, SweepListError::kSharingViolation},
    {ETXTBSY, SweepListError::kSharingViolation},
    {EMFILE, SweepListError::kTooManyOpenFiles},
    {ENFILE, SweepListError::kTooManyOpenFiles},
};

struct ErrorMessage {
  SweepListError error;
  std::string_view text;  // %1 is the path, %2 the line number
};

// kNone has no row, so SweepListLoadMessage returns an empty string for a load that succeeded.
constexpr ErrorMessage kErrorMessages[] = {
    {SweepListError::kNotFound, "%1 was not found."},
    {SweepListError::kIncorrectPath, "%1 contains an incorrect path."},
    {SweepListError::kAccessDenied, "Access to %1 was denied."},
    {SweepListError::kSharingViolation, "Encountered a sharing violation while accessing %1."},
    {SweepListError::kTooManyOpenFiles, "Could not open %1 because there are too many open files."},
    {SweepListError::kUnknown, "An unknown error occurred while accessing %1."},
    {SweepListError::kMissingSeparator,
     "Line %2 of %1 has no ';' between frequency and amplitude."},
    {SweepListError::kOutOfMemory, "Out of memory."},
    {SweepListError::kNoEntry, "Error loading the file"},
};

SweepListLoad Failure(SweepListError error, int64_t line = 0) {
  SweepListLoad load;
  load.error = error;
  load.line = line;
  return load;
}

// The file holds no NUL bytes; one that does (UTF-16, say) has its lines cut short there.
std::string_view UpToNul(std::string_view line) { return line.substr(0, line.find('\0')); }

SweepListLoad ReadEntries(FileLines &file) {
  SweepListLoad load;
  std::string_view line;
  int64_t lineNumber = 1;
  // The header is skipped whatever it holds, and a file without one is not an error.
  if (file.Next(line) == FileLines::Status::kError) return Failure(SweepListError::kUnknown);
  for (;;) {
    const FileLines::Status status = file.Next(line);
    if (status == FileLines::Status::kError) return Failure(SweepListError::kUnknown);
    if (status == FileLines::Status::kEnd) break;
    ++lineNumber;
    line = UpToNul(line);
    int64_t position = 0;
    std::optional<std::string> frequency = NextField(line, position);
    // NextField from position 0 never returns nullopt. A line with nothing before its first ';'
    // ends the list, an empty line included, and the lines after it are not read.
    if (frequency->empty()) break;
    std::optional<std::string> amplitude = NextField(line, position);
    // "100.5" leaves position at 6, which is length + 1, so this call gets nullopt. "100.5;" gives
    // an empty amplitude and is kept, and fields after a second ';' are dropped.
    if (!amplitude) return Failure(SweepListError::kMissingSeparator, lineNumber);
    load.entries.push_back({std::move(*frequency), std::move(*amplitude)});
  }
  // An empty file, a header alone, or an empty first line after the header all end here as
  // kNoEntry.
  if (load.entries.empty()) load.error = SweepListError::kNoEntry;
  return load;
}

void ReplaceFirst(std::string &text, std::string_view placeholder, std::string_view value) {
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

// Example: "100;-3" from 0 gives "100" and position 4; from 4 no ';' follows, so it gives "-3" and
// position 7.
std::optional<std::string> NextField(std::string_view line, int64_t &position) {
  const auto length = static_cast<int64_t>(line.size());
  if (position < 0 || position > length) return std::nullopt;
  if (position == length) {
    position = -1;
    return std::string();
  }
  const auto begin = static_cast<size_t>(position);
  const size_t separator = line.find(';', begin);
  if (separator == std::string_view::npos) {
    position = length + 1;
    return std::string(line.substr(begin));
  }
  position = static_cast<int64_t>(separator) + 1;
  return std::string(line.substr(begin, separator - begin));
}

SweepListLoad LoadSweepListFile(const std::string &path) {
  // bad_alloc from the line buffer or the growing entry list lands here.
  try {
    FileLines file;
    if (const int openErrno = file.Open(path)) return Failure(SweepListOpenError(openErrno));
    return ReadEntries(file);
  } catch (const std::bad_alloc &) {
    return Failure(SweepListError::kOutOfMemory);
  }
}

SweepListError SweepListOpenError(int errnoValue) {
  for (const OpenErrorCause &cause : kOpenErrorCauses) {
    if (cause.errnoValue == errnoValue) return cause.error;
  }
  return SweepListError::kUnknown;
}

// %2 is filled before %1 so that a path containing "%2" is not itself changed.
std::string SweepListLoadMessage(const SweepListLoad &load, std::string_view path) {
  for (const ErrorMessage &message : kErrorMessages) {
    if (message.error != load.error) continue;
    std::string text(message.text);
    ReplaceFirst(text, "%2", std::to_string(load.line));
    ReplaceFirst(text, "%1", path);
    return text;
  }
  return std::string();
}

}  // namespace quorvel
