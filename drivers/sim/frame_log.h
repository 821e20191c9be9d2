// frame_log.h - the virtual instrument's record of every frame it receives.
//
// One line per frame, appended and flushed at once (the file is opened O_APPEND and each line
// is a single write), fields separated by one TAB:
//
//   <CLOCK_MONOTONIC microseconds>\t<frame bytes>\t<decoded>\n
//
// <frame bytes> are the bytes as received, END and escapes included, in upper-case hex, two
// digits each, separated by single spaces ("46 DB DC 42 DB DC 00 C0"). <decoded> is one of
//   FREQ <count> <count*10> Hz      set frequency, e.g. "FREQ 100000000 1000000000 Hz"
//   ATTN <code>                     set attenuator, code in decimal
//   READ <address>                  read calibration memory, address in decimal
//   BAD <reason>                    malformed, reason one of: missing END, empty frame,
//                                   bad escape, unknown command, wrong length,
//                                   bad read header, address out of range
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "frame_decoder.h"

namespace varnel::sim {

/// The log line for one frame, newline included.
std::string FormatLogLine(std::int64_t microseconds, std::span<const std::uint8_t> frame,
                          const DecodedFrame &decoded);

/// Microseconds of CLOCK_MONOTONIC.
std::int64_t MonotonicMicroseconds();

/// The log file, open for appending; logs nothing when no file is open.
class FrameLog {
 public:
  FrameLog() = default;
  ~FrameLog();
  FrameLog(const FrameLog &) = delete;
  FrameLog &operator=(const FrameLog &) = delete;

  /// Closes the current file and opens `path` for appending (created if missing); an empty path
  /// means no log. A file that cannot be opened: one line on stderr, and no log.
  void Open(const std::string &path);

  /// Appends the line for `frame`, stamped now.
  void Append(std::span<const std::uint8_t> frame, const DecodedFrame &decoded);

 private:
  void Close();

  int fd_ = -1;
};

}  // namespace varnel::sim
