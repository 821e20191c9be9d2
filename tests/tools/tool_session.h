// tool_session.h - runs the varnel tool as a user would, against the virtual instrument, in a
// folder of its own: what it printed, its exit status, and the frames the instrument received.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

/// A finished run of the tool.
struct ToolRun {
  int status = -1;  // the exit status; 128 + n when ended by signal n
  std::string out;
  std::string err;
};

/// One frame as the virtual instrument logged it.
struct LoggedFrame {
  std::int64_t microseconds;  // CLOCK_MONOTONIC
  std::string decoded;        // "FREQ 10000000 100000000 Hz", "ATTN 14", "READ 0"
};

/// A 4096-byte calibration image with the given signed 16-bit values (byte offset, value).
std::vector<std::uint8_t> ImageWith(std::span<const std::pair<std::size_t, std::int16_t>> values);

/// The worked example: 5.00 dBm at 10 MHz, 10.00 dBm at 100 MHz, -3.50 dBm at 2450 MHz, and
/// sections of -1, -2, -4, -8 and -16 dB at section entries 0, 5 and 122 (so code c changes
/// the level by -c dB there); everything else zero.
std::vector<std::uint8_t> WorkedExampleImage();

/// A fresh folder for one test, removed afterwards, with the tool's environment: the virtual
/// instrument as driver, its frame log in the folder, and any variables a test adds.
class ToolSession {
 public:
  ToolSession();
  ~ToolSession();
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  /// The path of `name` in the session's folder.
  std::string Path(const std::string& name) const;
  /// Writes `bytes` (or text) to `name` in the folder. \returns its path.
  std::string WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) const;
  std::string WriteFile(const std::string& name, const std::string& text) const;
  /// `arguments` with each "@name" replaced by the path of `name` in the folder.
  std::vector<std::string> WithPaths(const std::vector<std::string>& arguments) const;
  /// Sets an environment variable for the tool (an empty value unsets it).
  void SetEnv(const std::string& name, const std::string& value);

  /// Runs `varnel arguments...` to its end, in the session's folder.
  ToolRun Run(const std::vector<std::string>& arguments);
  /// Runs another of the project's programs the same way.
  ToolRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);
  /// Starts `varnel arguments...` (or `program`); Finish collects it. \returns its process id.
  pid_t Start(const std::vector<std::string>& arguments, const std::string& program = VARNEL_TOOL);
  ToolRun Finish(pid_t pid);

  /// The frames the virtual instrument received so far, in order.
  std::vector<LoggedFrame> Frames() const;
  /// Only the FREQ and ATTN frames: the tones that went out.
  std::vector<LoggedFrame> ToneFrames() const;

 private:
  std::vector<std::string> Environment() const;

  std::filesystem::path folder_;
  std::map<std::string, std::string> env_;
  int spawned_ = 0;
  std::map<pid_t, int> runOf_;  // which output files belong to a started process
};
