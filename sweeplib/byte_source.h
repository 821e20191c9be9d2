// A source of bytes taken in blocks, from its start to its end: an open file, or bytes in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace sweeplib {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /** Reads the next bytes into `destination`.
   *  \returns how many it read, 0 at the end; nullopt when the read failed. */
  virtual std::optional<size_t> Read(std::span<char> destination) = 0;
};

}  // namespace sweeplib
