#include "readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sweeplib {
namespace {

FileKind KindOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return FileKind::kOther;
  if (S_ISDIR(status.st_mode)) return FileKind::kFolder;
  if (S_ISREG(status.st_mode)) return FileKind::kRegular;
  return FileKind::kOther;
}

}  // namespace

// Without O_NONBLOCK the open of a pipe would wait for a writer before its kind could be seen.
ReadableFile::ReadableFile(const std::string &path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) {
    openError_ = errno;
    return;
  }
  kind_ = KindOf(fd_);
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<size_t> ReadableFile::Read(std::span<char> destination) {
  if (fd_ < 0 || kind_ != FileKind::kRegular) return std::nullopt;
  for (;;) {
    const ssize_t count = ::read(fd_, destination.data(), destination.size());
    if (count >= 0) return static_cast<size_t>(count);
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace sweeplib
