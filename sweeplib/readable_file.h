// A file opened for reading, read block by block as far as its reader wants it.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace sweeplib {

/** What a path that opened names. Only a regular file is read: a device such as /dev/zero or a
 *  pipe may never end, and a folder has no bytes to read. */
enum class FileKind { kRegular, kFolder, kOther };

class ReadableFile {
 public:
  /** Opens `path` for reading without waiting (a pipe without a writer) and finds out its kind. */
  explicit ReadableFile(const std::string &path);
  ReadableFile(const ReadableFile &) = delete;
  ReadableFile &operator=(const ReadableFile &) = delete;
  /** Closes the file. */
  ~ReadableFile();

  /** errno of a failed open, 0 when the file opened. */
  int OpenError() const { return openError_; }
  /** When it opened: what it is. */
  FileKind Kind() const { return kind_; }

  /** Reads the next bytes into `destination`.
   *  \returns how many it read, 0 at the end; nullopt when the read failed, or, reading nothing,
   *  for a file that did not open or is not a regular file. */
  std::optional<size_t> Read(std::span<char> destination);

 private:
  int fd_;
  int openError_ = 0;
  FileKind kind_ = FileKind::kOther;
};

}  // namespace sweeplib
