// frame_log.cpp - writes the frame log described in frame_log.h.
#include "frame_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "instrument_model.h"

namespace varnel::sim {
namespace {

// Two hex digits and the NUL fit in 4 chars. Spaces go only between bytes: {0x46, 0xC0} gives "46
// C0".
std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  char hex[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

std::string Describe(const DecodedFrame &decoded) {
  switch (decoded.kind) {
    case CommandKind::SetFrequency:
      // The product is taken in 64 bits, so a count near UINT32_MAX times hzPerStep does not wrap.
      return "FREQ " + std::to_string(decoded.value) + ' ' +
             std::to_string(std::uint64_t{decoded.value} *
                            static_cast<std::uint64_t>(varnel::InstrumentInUse().hzPerStep)) +
             " Hz";
    case CommandKind::SetAttenuator:
      return "ATTN " + std::to_string(decoded.value);
    case CommandKind::ReadCalibration:
      return "READ " + std::to_string(decoded.value);
    case CommandKind::Malformed:
      break;
  }
  // Malformed frames, and any kind value outside the enum, fall out of the switch to a BAD line
  // with the decoder's reason.
  return "BAD " + std::string(decoded.fault);
}

}  // namespace

std::string FormatLogLine(std::int64_t microseconds, std::span<const std::uint8_t> frame,
                          const DecodedFrame &decoded) {
  return std::to_string(microseconds) + '\t' + HexBytes(frame) + '\t' + Describe(decoded) + '\n';
}

std::int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds are truncated to whole microseconds: 2 s and 1,500,999 ns gives 2001500.
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1'000;
}

FrameLog::~FrameLog() { Close(); }

void FrameLog::Open(const std::string &path) {
  // Closing first means reopening never leaks the old descriptor. After an empty path, fd_ stays
  // at -1 and Append does nothing.
  Close();
  if (path.empty()) return;
  // O_APPEND puts each write at the current end even with other writers. O_CLOEXEC keeps the
  // descriptor out of programs started by exec.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    std::fprintf(stderr, "varnel_sim: cannot open log file %s: %s; logging nothing.\n",
                 path.c_str(), std::strerror(errno));
  }
}

void FrameLog::Append(std::span<const std::uint8_t> frame, const DecodedFrame &decoded) {
  // With no file open, even the line is not formatted.
  if (fd_ < 0) return;
  const std::string line = FormatLogLine(MonotonicMicroseconds(), frame, decoded);
  // One write per line keeps lines whole when several processes append to the same file; a
  // failing log must not fail the instrument, so its result is not acted on.
  [[maybe_unused]] ssize_t written = ::write(fd_, line.data(), line.size());
}

void FrameLog::Close() {
  // Resetting to -1 lets the destructor call Close again after an explicit Close or a failed Open.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace varnel::sim
