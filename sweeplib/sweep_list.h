// The sweep list: entries of two texts (frequency in MHz, amplitude in dBm) exactly as written in a
// sweep list file, and the reading of such a file. File bytes are kept as they are (ISO 8859-1);
// the window turns them into characters one byte each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sweeplib {

struct SweepEntry {
  std::string frequency;  // MHz, as written (spaces kept)
  std::string amplitude;  // dBm, as written (spaces kept)
};

using SweepList = std::vector<SweepEntry>;

/** The next ';'-separated field of `line` from `position`, which moves past it (to -1 at the end of
 *  the line, to length + 1 when no ';' followed the field).
 *  \returns nullopt (invalid argument) when position is negative or beyond the line's length. */
std::optional<std::string> NextField(std::string_view line, int64_t &position);

/** How the reading of a sweep list file ended. */
enum class SweepListError {
  kNone,              // at least one entry was read
  kNotFound,          // the file cannot be opened: it does not exist
  kIncorrectPath,     // ... the path is not a valid one (a file used as a folder, too long, loops)
  kAccessDenied,      // ... permission
  kSharingViolation,  // ... the file is busy
  kTooManyOpenFiles,  // ... no file descriptor left
  kUnknown,           // any other open failure, or a read failure before the end of the list
  kIsFolder,          // the path names a folder
  kNotRegularFile,    // ... a device, a pipe or a socket, which might never end
  kMissingSeparator,  // a line with a frequency field has no ';' (see `line`)
  kOutOfMemory,       // the entries did not fit in memory
  kNoEntry,           // the file was read but gave no entry
};

/** The most of the header line's text a load keeps: a header may be of any length, and what is
 *  kept of it only serves to tell whether it looks like an entry. */
inline constexpr size_t kHeaderKept = 4096;

/** The result of reading a sweep list file. */
struct SweepListLoad {
  SweepListError error = SweepListError::kNone;
  SweepList entries;       // every entry of the file when error is kNone, otherwise empty
  std::string header;      // with kNone: the first line's text (never an entry), at most
                           // kHeaderKept bytes of it
  bool headerCut = false;  // with kNone: the header's text went on beyond what `header` holds
  int64_t line = 0;        // with kMissingSeparator: the line's number, the header 1
};

/** A load that failed with `error` (at line `line` where it names one). */
SweepListLoad SweepListFailure(SweepListError error, int64_t line = 0);

/** Reads the sweep list file at `path` (a file-system path in the system's encoding) into a fresh
 *  list: the first line is skipped, every later line up to the first empty frequency field gives
 *  one entry; lines end with LF or CR LF, may be of any length, and a line's text ends at a NUL
 *  byte. The file is read as a stream up to the end of the list and no further, so memory grows
 *  with the entries, not with the file. It is closed before this returns.
 *  \returns kNone with the entries and the header; kNotFound .. kUnknown when the open fails (by
 *  errno) or a read before the end of the list fails; kIsFolder, kNotRegularFile for a path that
 *  names no regular file (read not at all); kMissingSeparator with the line number;
 *  kOutOfMemory; kNoEntry. */
SweepListLoad LoadSweepListFile(const std::string &path);

/** Reads the bytes of a sweep list file, as LoadSweepListFile reads the file.
 *  \returns kNone with the entries and the header; kMissingSeparator with the line number;
 *  kOutOfMemory; kNoEntry. */
SweepListLoad ParseSweepListText(std::string_view bytes);

/** The cause of a failed open by its errno value (kUnknown for values without their own cause). */
SweepListError SweepListOpenError(int errnoValue);

/** The sentence that tells the user about a failed load of the file `path` ("Out of memory.",
 *  "Error loading the file", or a sentence naming the path); the path's bytes are inserted as they
 *  are, so the text has the path's encoding. Empty for kNone. */
std::string SweepListLoadMessage(const SweepListLoad &load, std::string_view path);

}  // namespace sweeplib
