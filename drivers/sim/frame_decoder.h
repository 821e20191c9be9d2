// frame_decoder.h - how the virtual instrument understands the bytes it is sent.
//
// Message layout, host to instrument: each command is one frame, its bytes followed by one END
// (0xC0). Inside a frame 0xC0 travels as ESC ESC_END (0xDB 0xDC) and 0xDB as ESC ESC_ESC
// (0xDB 0xDD); no END precedes a frame. One driver write may hold several frames.
//
// Commands (multi-byte numbers little-endian):
//   0x46 count[4]            set frequency, count of 10 Hz steps            5 bytes
//   0x41 code                set attenuator code                            2 bytes
//   0x45 0xFF 0x01 lo hi     read 4 bytes of calibration memory at address  5 bytes
// Answers go back raw: only the read has one, the 4 bytes at the address.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varnel::sim {

inline constexpr std::uint8_t kEnd = 0xC0;
inline constexpr std::uint8_t kEsc = 0xDB;
inline constexpr std::uint8_t kEscEnd = 0xDC;
inline constexpr std::uint8_t kEscEsc = 0xDD;

inline constexpr std::uint8_t kSetFrequency = 0x46;
inline constexpr std::uint8_t kSetAttenuator = 0x41;
inline constexpr std::uint8_t kReadCalibration = 0x45;
inline constexpr std::size_t kAnswerSize = 4;

enum class CommandKind { SetFrequency, SetAttenuator, ReadCalibration, Malformed };

/// One frame as understood: the command and its number (count of 10 Hz steps, attenuator code
/// or address), or Malformed with the reason in `fault`.
struct DecodedFrame {
  CommandKind kind = CommandKind::Malformed;
  std::uint32_t value = 0;
  std::string_view fault;
};

/// The command bytes carried by one frame, or the reason it carries none.
struct FrameBytes {
  std::vector<std::uint8_t> bytes;
  std::string_view fault;  // empty when the frame was well formed
};

/// Cuts a driver write into frames, each ending in END; bytes after the last END form a last
/// frame without one (which decodes as "missing END"). An empty write has no frames.
std::vector<std::span<const std::uint8_t>> SplitFrames(std::span<const std::uint8_t> buffer);

/// Undoes the escapes of one frame as cut by SplitFrames.
FrameBytes UnescapeFrame(std::span<const std::uint8_t> frame);

/// Reads the command in unescaped bytes.
DecodedFrame ParseCommand(std::span<const std::uint8_t> command);

/// UnescapeFrame, then ParseCommand.
DecodedFrame DecodeFrame(std::span<const std::uint8_t> frame);

}  // namespace varnel::sim
