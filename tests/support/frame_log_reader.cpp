/*
 * Reads the frame log back, keeping only lines of exactly three TAB-separated fields whose first
 * field is a whole number.
 */
#include "frame_log_reader.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

namespace {

/// The three fields of one log line; nothing when it has another shape.
std::optional<LoggedFrame> ParseLine(const std::string &line) {
  const std::size_t firstTab = line.find('\t');
  if (firstTab == std::string::npos) return std::nullopt;
  const std::size_t secondTab = line.find('\t', firstTab + 1);
  // A third TAB would make four fields, so such a line is dropped too.
  if (secondTab == std::string::npos || line.find('\t', secondTab + 1) != std::string::npos) {
    return std::nullopt;
  }
  LoggedFrame frame{};
  const char *end = line.data() + firstTab;
  const auto [stop, error] = std::from_chars(line.data(), end, frame.microseconds);
  // The number must fill the whole first field, so "12x" or an empty field drops the line.
  if (error != std::errc{} || stop != end) return std::nullopt;
  frame.bytes = line.substr(firstTab + 1, secondTab - firstTab - 1);
  frame.decoded = line.substr(secondTab + 1);
  return frame;
}

}  // namespace

std::vector<LoggedFrame> ReadFrameLog(const std::string &path) {
  std::vector<LoggedFrame> frames;
  // A missing file leaves the stream failed, so the loop never runs.
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    if (std::optional<LoggedFrame> frame = ParseLine(line)) frames.push_back(*frame);
  }
  return frames;
}
