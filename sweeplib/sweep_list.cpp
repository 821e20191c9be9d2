/*
 * Loads a sweep list either from a file or from bytes in memory. Both paths go through ReadList,
 * which runs SweepListReader over a ByteSource callback and turns std::bad_alloc into
 * kOutOfMemory. For a file, the open error and the file kind are checked before any byte is read,
 * and errno is mapped through kOpenErrorCauses. SweepListLoadMessage turns a load's error into a
 * user sentence from kErrorMessages, filling in the path and the line number.
 */
#include "sweep_list.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "readable_file.h"
#include "sweep_list_reader.h"

namespace sweeplib {
namespace {

// One errno value and the cause it is reported as; several errno values may share a cause.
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

// Sentence templates looked up by error; kNone has no entry, so SweepListLoadMessage gives an
// empty text for it.
constexpr ErrorMessage kErrorMessages[] = {
    {SweepListError::kNotFound, "%1 was not found."},
    {SweepListError::kIncorrectPath, "%1 contains an incorrect path."},
    {SweepListError::kAccessDenied, "Access to %1 was denied."},
    {SweepListError::kSharingViolation, "Encountered a sharing violation while accessing %1."},
    {SweepListError::kTooManyOpenFiles, "Could not open %1 because there are too many open files."},
    {SweepListError::kUnknown, "An unknown error occurred while accessing %1."},
    {SweepListError::kIsFolder, "%1 is a folder, not a sweep list file."},
    {SweepListError::kNotRegularFile, "%1 is a device, a pipe or a socket, not a sweep list file."},
    {SweepListError::kMissingSeparator,
     "Line %2 of %1 has no ';' between frequency and amplitude."},
    {SweepListError::kOutOfMemory, "Out of memory."},
    {SweepListError::kNoEntry, "Error loading the file"},
};

// NextField on a view of the line, so that a load copies each field once, into its entry.
std::optional<std::string_view> NextFieldView(std::string_view line, int64_t &position) {
  const auto length = static_cast<int64_t>(line.size());
  // Tracing "1;2" from position 0: the first call gives "1" and moves to 2, the second finds no
  // ';' and gives "2" with position 4 (length + 1), and the third is rejected here.
  if (position < 0 || position > length) return std::nullopt;
  // A line ending in ';' still yields a final empty field; the -1 then makes any further call
  // return nullopt.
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

SweepListLoad ReadList(const ByteSource &source) {
  try {
    // Only bad_alloc is caught; any other exception from the source or the reader passes through.
    return SweepListReader(source).Read();
  } catch (const std::bad_alloc &) {
    return SweepListFailure(SweepListError::kOutOfMemory);
  }
}

// Only the first occurrence of the placeholder is replaced; a text without it is left as it is.
void ReplaceFirst(std::string &text, std::string_view placeholder, std::string_view value) {
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

SweepListLoad SweepListFailure(SweepListError error, int64_t line) {
  SweepListLoad load;
  load.error = error;
  load.line = line;
  return load;
}

std::optional<std::string> NextField(std::string_view line, int64_t &position) {
  const std::optional<std::string_view> field = NextFieldView(line, position);
  if (!field) return std::nullopt;
  return std::string(*field);
}

SweepListLoad ParseSweepListText(std::string_view bytes) {
  // The lambda shrinks `bytes` on each call, so successive calls hand out consecutive chunks and
  // return 0 once it is empty, which the reader treats as the end. For 100000 bytes and a
  // 65536-byte block, the calls return 65536, 34464, then 0.
  return ReadList([&bytes](std::span<char> destination) -> std::optional<size_t> {
    const size_t count = std::min(destination.size(), bytes.size());
    std::copy_n(bytes.begin(), count, destination.begin());
    bytes.remove_prefix(count);
    return count;
  });
}

SweepListLoad LoadSweepListFile(const std::string &path) {
  ReadableFile file(path);
  // The kind checks come before any read, so a device or pipe that might never end is not read at
  // all.
  if (file.OpenError() != 0) return SweepListFailure(SweepListOpenError(file.OpenError()));
  if (file.Kind() == FileKind::kFolder) return SweepListFailure(SweepListError::kIsFolder);
  if (file.Kind() == FileKind::kOther) return SweepListFailure(SweepListError::kNotRegularFile);
  return ReadList([&file](std::span<char> destination) { return file.Read(destination); });
}

SweepListError SweepListOpenError(int errnoValue) {
  // Linear scan with the first match winning; for example, EMFILE gives kTooManyOpenFiles.
  for (const OpenErrorCause &cause : kOpenErrorCauses) {
    if (cause.errnoValue == errnoValue) return cause.error;
  }
  return SweepListError::kUnknown;
}

std::string SweepListLoadMessage(const SweepListLoad &load, std::string_view path) {
  for (const ErrorMessage &message : kErrorMessages) {
    if (message.error != load.error) continue;
    std::string text(message.text);
    // "%2" is replaced before "%1", so a "%2" inside the inserted path is not then overwritten by
    // the line number.
    ReplaceFirst(text, "%2", std::to_string(load.line));
    ReplaceFirst(text, "%1", path);
    return text;
  }
  return std::string();
}

}  // namespace sweeplib
