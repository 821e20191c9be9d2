#include "sweep_list.h"

#include <cerrno>
#include <new>

#include "file_contents.h"

namespace sweeplib {
namespace {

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

constexpr ErrorMessage kErrorMessages[] = {
    {SweepListError::kNotFound, "%1 was not found."},
    {SweepListError::kIncorrectPath, "%1 contains an incorrect path."},
    {SweepListError::kAccessDenied, "Access to %1 was denied."},
    {SweepListError::kSharingViolation, "Encountered a sharing violation while accessing %1."},
    {SweepListError::kTooManyOpenFiles, "Could not open %1 because there are too many open files."},
    {SweepListError::kUnknown, "An unknown error occurred while accessing %1."},
    {SweepListError::kIsFolder, "%1 is a folder, not a sweep list file."},
    {SweepListError::kNotRegularFile, "%1 is a device, a pipe or a socket, not a sweep list file."},
    {SweepListError::kLineTooLong, "Line %2 of %1 is longer than 65536 bytes."},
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

// NextField on a view of the line, so that a load copies each field once, into its entry.
std::optional<std::string_view> NextFieldView(std::string_view line, int64_t &position) {
  const auto length = static_cast<int64_t>(line.size());
  if (position < 0 || position > length) return std::nullopt;
  if (position == length) {
    position = -1;
    return std::string_view();
  }
  const auto begin = static_cast<size_t>(position);
  const size_t separator = line.find(';', begin);
  if (separator == std::string_view::npos) {
    position = length + 1;
    return line.substr(begin);
  }
  position = static_cast<int64_t>(separator) + 1;
  return line.substr(begin, separator - begin);
}

// Cuts the next line off `text`: lines end with LF or CR LF, the last needs no line end. The line
// is cut at a NUL byte only later (CutAtNul), so that its length can still be checked.
std::string_view TakeLine(std::string_view &text) {
  const size_t lineEnd = text.find('\n');
  std::string_view line = text.substr(0, lineEnd);
  if (lineEnd == std::string_view::npos) {
    text = std::string_view();
  } else {
    text.remove_prefix(lineEnd + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return line;
}

// The file holds no NUL bytes; one that does (UTF-16, say) has its lines cut short there.
std::string_view CutAtNul(std::string_view line) { return line.substr(0, line.find('\0')); }

// Calls addEntry(frequency, amplitude) for each entry of the file's text, in order, after the
// header, which goes to `header`.
// \returns kNone, or kLineTooLong or kMissingSeparator with the number of its line in `lineNumber`.
template <typename AddEntry>
SweepListError ForEachEntry(std::string_view text, int64_t &lineNumber, std::string_view &header,
                            AddEntry addEntry) {
  // The header is skipped whatever it holds, and a file without one is not an error.
  lineNumber = 1;
  header = TakeLine(text);
  if (header.size() > kLongestLine) return SweepListError::kLineTooLong;
  header = CutAtNul(header);
  for (lineNumber = 2; !text.empty(); ++lineNumber) {
    const std::string_view wholeLine = TakeLine(text);
    if (wholeLine.size() > kLongestLine) return SweepListError::kLineTooLong;
    const std::string_view line = CutAtNul(wholeLine);
    int64_t position = 0;
    const std::string_view frequency = *NextFieldView(line, position);
    if (frequency.empty()) break;
    const std::optional<std::string_view> amplitude = NextFieldView(line, position);
    if (!amplitude) return SweepListError::kMissingSeparator;
    addEntry(frequency, *amplitude);
  }
  return SweepListError::kNone;
}

// Two passes over the text: the first counts the entries (and finds a fault before anything is
// built), the second builds them into a list of exactly that size.
SweepListLoad ReadEntries(std::string_view text) {
  int64_t line = 0;
  size_t count = 0;
  std::string_view header;
  const SweepListError error =
      ForEachEntry(text, line, header, [&count](std::string_view, std::string_view) { ++count; });
  if (error != SweepListError::kNone) return Failure(error, line);
  if (count == 0) return Failure(SweepListError::kNoEntry);
  SweepListLoad load;
  load.entries.reserve(count);
  ForEachEntry(text, line, header, [&load](std::string_view frequency, std::string_view amplitude) {
    load.entries.push_back({std::string(frequency), std::string(amplitude)});
  });
  load.header = header;
  return load;
}

void ReplaceFirst(std::string &text, std::string_view placeholder, std::string_view value) {
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::optional<std::string> NextField(std::string_view line, int64_t &position) {
  const std::optional<std::string_view> field = NextFieldView(line, position);
  if (!field) return std::nullopt;
  return std::string(*field);
}

SweepListLoad ParseSweepListText(std::string_view bytes) {
  try {
    return ReadEntries(bytes);
  } catch (const std::bad_alloc &) {
    return Failure(SweepListError::kOutOfMemory);
  }
}

SweepListLoad LoadSweepListFile(const std::string &path) {
  try {
    const FileContents file = ReadFileContents(path);
    if (file.openError != 0) return Failure(SweepListOpenError(file.openError));
    if (file.kind == FileKind::kFolder) return Failure(SweepListError::kIsFolder);
    if (file.kind == FileKind::kOther) return Failure(SweepListError::kNotRegularFile);
    if (file.readFailed) return Failure(SweepListError::kUnknown);
    return ParseSweepListText(file.bytes);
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

}  // namespace sweeplib
