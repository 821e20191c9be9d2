// A source of bytes taken in blocks, from its start to its end: an open file, or bytes in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

namespace sweeplib {

/** Reads the next bytes into its argument.
 *  \returns how many it read, 0 at the end; nullopt when the read failed. */
using ByteSource = std::function<std::optional<size_t>(std::span<char>)>;

}  // namespace sweeplib
