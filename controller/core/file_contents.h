// Reading a whole file into memory in a few large reads.
#pragma once

#include <string>

namespace quorvel {

struct FileContents {
  int openError = 0;        // errno of a failed open, 0 when the file opened
  bool readFailed = false;  // a read after the open failed (a folder, an I/O error)
  std::string bytes;        // the whole file when both are clear
};

/** Opens `path` for reading, reads it to its end and closes it again on every path.
 *  \throws std::bad_alloc when the file does not fit in memory. */
FileContents ReadFileContents(const std::string &path);

}  // namespace quorvel
