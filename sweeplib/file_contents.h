// Reading a whole file into memory in a few large reads.
#pragma once

#include <string>

namespace sweeplib {

/** What a path that opened names. Only a regular file is read: a device such as /dev/zero or a
 *  pipe may never end, and a folder has no bytes to read. */
enum class FileKind { kRegular, kFolder, kOther };

struct FileContents {
  int openError = 0;                   // errno of a failed open, 0 when the file opened
  FileKind kind = FileKind::kRegular;  // when it opened: what it is; only kRegular was read
  bool readFailed = false;             // a read after the open failed (an I/O error)
  std::string bytes;                   // the whole file when the three above are clear
};

/** Opens `path` for reading without waiting (a pipe without a writer), reads it to its end when it
 *  is a regular file, and closes it again on every path.
 *  \throws std::bad_alloc when the file does not fit in memory. */
FileContents ReadFileContents(const std::string &path);

}  // namespace sweeplib
