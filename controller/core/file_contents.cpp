#include "file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvel {
namespace {

// The least a read asks for; a file whose size is known is read in one go.
constexpr size_t kMinimumRead = 1 << 20;

class OpenFile {
 public:
  explicit OpenFile(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Size as reported for regular files; 0 for pipes, devices and folders, which are read until
// their end all the same.
size_t SizeHint(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<size_t>(status.st_size);
}

}  // namespace

FileContents ReadFileContents(const std::string &path) {
  FileContents contents;
  const OpenFile file(path);
  if (file.fd() < 0) {
    contents.openError = errno;
    return contents;
  }
  std::string &bytes = contents.bytes;
  size_t used = 0;
  // One byte more than the size, so that the end of the file shows without a second resize.
  bytes.resize(SizeHint(file.fd()) + 1);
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

}  // namespace quorvel
