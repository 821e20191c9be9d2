#include "file_lines.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Large enough that a file of a million short lines takes a few dozen reads.
constexpr size_t kBlockSize = 1 << 20;

}  // namespace

FileLines::~FileLines() {
  if (fd_ >= 0) ::close(fd_);
}

int FileLines::Open(const std::string &path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ < 0 ? errno : 0;
}

FileLines::Status FileLines::Next(std::string_view &line) {
  for (;;) {
    const size_t lineEnd = buffer_.find('\n', scanned_);
    if (lineEnd != std::string::npos) {
      size_t textEnd = lineEnd;
      if (textEnd > lineBegin_ && buffer_[textEnd - 1] == '\r') --textEnd;
      line = std::string_view(buffer_).substr(lineBegin_, textEnd - lineBegin_);
      lineBegin_ = scanned_ = lineEnd + 1;
      return Status::kLine;
    }
    scanned_ = buffer_.size();
    if (atEnd_) {
      // The last line needs no line end.
      if (lineBegin_ == buffer_.size()) return Status::kEnd;
      line = std::string_view(buffer_).substr(lineBegin_);
      lineBegin_ = scanned_;
      return Status::kLine;
    }
    if (!ReadBlock()) return Status::kError;
  }
}

// Drops the lines already handed out and appends one block; at the end of the file sets atEnd_.
bool FileLines::ReadBlock() {
  buffer_.erase(0, lineBegin_);
  scanned_ -= lineBegin_;
  lineBegin_ = 0;
  const size_t kept = buffer_.size();
  buffer_.resize(kept + kBlockSize);
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data() + kept, kBlockSize);
  } while (count < 0 && errno == EINTR);
  buffer_.resize(kept + (count > 0 ? static_cast<size_t>(count) : 0));
  if (count == 0) atEnd_ = true;
  return count >= 0;
}

}  // namespace quorvel
