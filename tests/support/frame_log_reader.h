// frame_log_reader.h - the virtual instrument's frame log read back (the format is described
// in drivers/sim/frame_log.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One frame as the virtual instrument logged it.
struct LoggedFrame {
  std::int64_t microseconds;  // CLOCK_MONOTONIC
  std::string bytes;          // as received: "46 80 F0 FA 02 C0"
  std::string decoded;        // "FREQ 10000000 100000000 Hz", "ATTN 14", "READ 0", "BAD ..."
};

/// The frames logged in the file at `path`, in order; none when there is no such file. A line
/// that is not three fields separated by TABs is passed over.
std::vector<LoggedFrame> ReadFrameLog(const std::string &path);
