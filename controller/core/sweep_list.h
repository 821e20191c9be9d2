// The sweep list: entries of two texts (frequency in MHz, amplitude in dBm) exactly as written in a
// sweep list file, and the reading of such a file. File bytes are kept as they are (ISO 8859-1); the
// window turns them into characters one byte each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct SweepEntry {
  std::string frequency;  // MHz, as written (spaces kept)
  std::string amplitude;  // dBm, as written (spaces kept)
};

using SweepList = std::vector<SweepEntry>;

/** The next ';'-separated field of `line` from `position`, which moves past it (to -1 at the end of
 *  the line, to length + 1 when no ';' followed the field).
 *  \returns nullopt (invalid argument) when position is negative or beyond the line's length. */
std::optional<std::string> NextField(std::string_view line, int64_t &position);

}  // namespace quorvel
