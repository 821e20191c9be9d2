#include "file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sweeplib {
namespace {

// The least a read asks for; a file whose size is known is read in one go.
constexpr size_t kMinimumRead = 1 << 20;

class OpenFile {
 public:
  // Without O_NONBLOCK the open of a pipe would wait for a writer before its kind could be seen.
  explicit OpenFile(const std::string &path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }

 private:
  int fd_;
};

struct FileStatus {
  FileKind kind = FileKind::kOther;
  size_t size = 0;  // as reported for a regular file; a file that grows is still read to its end
};

FileStatus StatusOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return {};
  if (S_ISDIR(status.st_mode)) return {FileKind::kFolder, 0};
  if (!S_ISREG(status.st_mode)) return {};
  return {FileKind::kRegular, static_cast<size_t>(status.st_size)};
}

}  // namespace

FileContents ReadFileContents(const std::string &path) {
  FileContents contents;
  const OpenFile file(path);
  if (file.fd() < 0) {
    contents.openError = errno;
    return contents;
  }
  const FileStatus status = StatusOf(file.fd());
  contents.kind = status.kind;
  if (status.kind != FileKind::kRegular) return contents;
  std::string &bytes = contents.bytes;
  size_t used = 0;
  // One byte more than the size, so that the end of the file shows without a second resize.
  bytes.resize(status.size + 1);
  for (;;) {
    if (used == bytes.size()) bytes.resize(used + std::max(used, kMinimumRead));
    const ssize_t count = ::read(file.fd(), bytes.data() + used, bytes.size() - used);
    if (count > 0) {
      used += static_cast<size_t>(count);
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      contents.readFailed = true;
      break;
    }
  }
  bytes.resize(used);
  return contents;
}

}  // namespace sweeplib
