/*
 * Turns one command into its escaped frame, closed by END, in a caller's fixed buffer.
 */
#include "frame.h"

#include <algorithm>

namespace varnel {

std::size_t EncodeFrame(std::span<const std::uint8_t> command,
                        std::span<std::uint8_t, kFrameBufferSize> frame) {
  std::size_t length = 0;
  // Only the first five bytes are encoded, and each END or ESC grows by one byte: {0x01, 0xC0}
  // gives 01 DB DC C0, length 4.
  for (const std::uint8_t byte : command.first(std::min(command.size(), kMaxCommandSize))) {
    const auto escape = std::ranges::find(kFrameEscapes, byte, &FrameEscape::byte);
    if (escape == kFrameEscapes.end()) {
      frame[length++] = byte;
    } else {
      frame[length++] = escape->sent[0];
      frame[length++] = escape->sent[1];
    }
  }
  frame[length++] = kFrameEnd;
  return length;
}

}  // namespace varnel
