// progress_line.h - a sweep's progress: on a terminal one line rewritten in place, otherwise one
// plain line per tone, for logs and scripts.
#pragma once

#include <cstdio>
#include <string_view>

namespace varnel::cli {

class ProgressLine {
 public:
  /// Writes to `out`, in place when `out` is a terminal.
  explicit ProgressLine(std::FILE *out);
  /// Ends a line left open on a terminal.
  ~ProgressLine();
  ProgressLine(const ProgressLine &) = delete;
  ProgressLine &operator=(const ProgressLine &) = delete;

  /// Shows `text` in place of what was shown before (terminal), or as a line of its own.
  void Show(std::string_view text);
  /// Ends a line left open on a terminal, so that a message can follow on a line of its own.
  void EndLine();

 private:
  std::FILE *out_;
  bool inPlace_;
  bool lineOpen_ = false;
};

}  // namespace varnel::cli
