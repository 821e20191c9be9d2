// Reading a file line by line in large blocks, for files with millions of lines or lines of any
// length. Lines end with LF; a CR right before the LF is not part of the line.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

class FileLines {
 public:
  enum class Status { kLine, kEnd, kError };

  FileLines() = default;
  FileLines(const FileLines &) = delete;
  FileLines &operator=(const FileLines &) = delete;
  ~FileLines();

  /** Opens `path` for reading. \returns 0, or the errno value of the failed open. */
  int Open(const std::string &path);

  /** The next line in `line`, valid until the next call.
   *  \returns kLine, kEnd after the last line, or kError when a read fails (errno tells why). */
  Status Next(std::string_view &line);

 private:
  bool ReadBlock();

  int fd_ = -1;
  std::string buffer_;    // the unread rest of the last blocks
  size_t lineBegin_ = 0;  // where the next line starts in buffer_
  size_t scanned_ = 0;    // buffer_ up to here holds no LF after lineBegin_
  bool atEnd_ = false;
};

}  // namespace quorvel
