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

#include "calibration_images.h"
#include "frame_log_reader.h"

/// A finished run of the tool.
struct ToolRun {
  int status = -1;  // the exit status; 128 + n when ended by signal n
  std::string out;
  std::string err;
};

/// A fresh folder for one test, removed afterwards, with the tool's environment: the virtual
/// instrument as driver, its frame log in the folder, and any variables a test adds.
class ToolSession {
 public:
  ToolSession();
  ~ToolSession();
  ToolSession(const ToolSession &) = delete;
  ToolSession &operator=(const ToolSession &) = delete;

  /// The path of `name` in the session's folder.
  std::string Path(const std::string &name) const;
  /// Writes `bytes` (or text) to `name` in the folder. \returns its path.
  std::string WriteFile(const std::string &name, std::span<const std::uint8_t> bytes) const;
  std::string WriteFile(const std::string &name, const std::string &text) const;
  /// `arguments` with each "@name" replaced by the path of `name` in the folder.
  std::vector<std::string> WithPaths(const std::vector<std::string> &arguments) const;
  /// Sets an environment variable for the tool (an empty value unsets it).
  void SetEnv(const std::string &name, const std::string &value);

  /// Runs `varnel arguments...` to its end, in the session's folder.
  ToolRun Run(const std::vector<std::string> &arguments);
  /// Runs another of the project's programs the same way.
  ToolRun RunProgram(const std::string &program, const std::vector<std::string> &arguments);
  /// Starts `varnel arguments...` (or `program`); Finish collects it. \returns its process id.
  pid_t Start(const std::vector<std::string> &arguments, const std::string &program = VARNEL_TOOL);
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
