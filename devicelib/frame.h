// frame.h - the frame that carries one command to the instrument.
//
// Frame layout (library to instrument):
//   <command byte 1> ... <command byte n> END
// Each command byte goes out as itself, except END (0xC0) and ESC (0xDB), which go out as the
// two-byte escapes ESC ESC_END (DB DC) and ESC ESC_ESC (DB DD). Unlike SLIP there is no END ahead
// of the frame: it starts with its first command byte and its only END is the closing one.
// Answers come back raw, neither framed nor escaped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnel {

inline constexpr std::uint8_t kFrameEnd = 0xC0;     // END: closes every frame
inline constexpr std::uint8_t kFrameEscape = 0xDB;  // ESC: starts a two-byte escape

inline constexpr std::size_t kMaxCommandSize = 5;
/// Room for the longest frame: 2 x kMaxCommandSize escaped bytes and the END.
inline constexpr std::size_t kFrameBufferSize = 12;

/// A command byte that cannot go out as itself, and the two bytes sent in its place.
struct FrameEscape {
  std::uint8_t byte;
  std::array<std::uint8_t, 2> sent;
};

inline constexpr std::array<FrameEscape, 2> kFrameEscapes{{
    {kFrameEnd, {kFrameEscape, 0xDC}},     // END -> ESC ESC_END
    {kFrameEscape, {kFrameEscape, 0xDD}},  // ESC -> ESC ESC_ESC
}};

/// Encodes a command of 1 to kMaxCommandSize bytes into `frame` (bytes beyond the fifth are not
/// encoded). \returns the frame's length, closing END included: 2 to 11.
std::size_t EncodeFrame(std::span<const std::uint8_t> command,
                        std::span<std::uint8_t, kFrameBufferSize> frame);

}  // namespace varnel
