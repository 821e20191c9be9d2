// frame_decoder.cpp - the virtual instrument's own frame decoder, written independently of the
// library's encoder so that each checks the other.
#include "frame_decoder.h"

#include <algorithm>

#include "calibration_memory.h"

namespace varnel::sim {
namespace {

// These texts match the BAD reasons listed in frame_log.h. Being views of literals, they stay
// valid in a DecodedFrame after the frame's bytes are gone.
constexpr std::string_view kMissingEnd = "missing END";
constexpr std::string_view kEmptyFrame = "empty frame";
constexpr std::string_view kBadEscape = "bad escape";
constexpr std::string_view kUnknownCommand = "unknown command";
constexpr std::string_view kWrongLength = "wrong length";
constexpr std::string_view kBadReadHeader = "bad read header";
constexpr std::string_view kAddressOutOfRange = "address out of range";

// The byte that follows ESC, and what it stands for.
struct Escape {
  std::uint8_t code;
  std::uint8_t value;
};
// These are the only two bytes valid after ESC.
constexpr Escape kEscapes[] = {{kEscEnd, kEnd}, {kEscEsc, kEsc}};

// Opcode, total length, the fixed bytes after the opcode, then the number (little-endian) fills
// the rest of the command.
struct CommandShape {
  std::uint8_t opcode;
  std::size_t length;
  std::span<const std::uint8_t> fixedBytes;
  CommandKind kind;
};
// The two bytes that a read command must carry between its opcode and its address.
constexpr std::uint8_t kReadHeader[] = {0xFF, 0x01};
// Lengths count the opcode: 0x46 plus a 4-byte count is 5, 0x41 plus a code is 2, and 0x45 FF 01
// plus lo and hi is 5, leaving 2 address bytes.
constexpr CommandShape kCommands[] = {
    {kSetFrequency, 5, {}, CommandKind::SetFrequency},
    {kSetAttenuator, 2, {}, CommandKind::SetAttenuator},
    {kReadCalibration, 5, kReadHeader, CommandKind::ReadCalibration},
};

DecodedFrame Malformed(std::string_view fault) { return {CommandKind::Malformed, 0, fault}; }

std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  // Walks from the last byte down so that the first byte ends lowest: {0x10, 0x27, 0x00, 0x00}
  // gives 0x2710, that is 10000.
  for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

const CommandShape *FindShape(std::uint8_t opcode) {
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                         [opcode](const CommandShape &shape) { return shape.opcode == opcode; });
  // nullptr for any opcode not in kCommands.
  return it == std::end(kCommands) ? nullptr : &*it;
}

}  // namespace

std::vector<std::span<const std::uint8_t>> SplitFrames(std::span<const std::uint8_t> buffer) {
  std::vector<std::span<const std::uint8_t>> frames;
  while (!buffer.empty()) {
    auto end = std::find(buffer.begin(), buffer.end(), kEnd);
    // Each length includes its END, so "46 … C0 41" cuts into the first frame through C0 and a
    // last frame "41" without END.
    std::size_t length = end == buffer.end() ? buffer.size() : (end - buffer.begin()) + 1;
    frames.push_back(buffer.first(length));
    buffer = buffer.subspan(length);
  }
  return frames;
}

FrameBytes UnescapeFrame(std::span<const std::uint8_t> frame) {
  // Only a frame as SplitFrames cuts it can end in END, so this catches just the trailing remnant.
  if (frame.empty() || frame.back() != kEnd) return {{}, kMissingEnd};
  std::span<const std::uint8_t> body = frame.first(frame.size() - 1);
  FrameBytes result;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != kEsc) {
      result.bytes.push_back(body[i]);
      continue;
    }
    // An ESC right before END has no code byte; kEnd is used instead, which matches no entry and
    // so reports a bad escape.
    const std::uint8_t code = i + 1 < body.size() ? body[++i] : kEnd;
    auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                               [code](const Escape &e) { return e.code == code; });
    if (escape == std::end(kEscapes)) return {{}, kBadEscape};
    result.bytes.push_back(escape->value);
  }
  // A lone END (frame "C0") or nothing but escapes that were refused never gets here; a lone END
  // unescapes to no bytes.
  if (result.bytes.empty()) return {{}, kEmptyFrame};
  return result;
}

DecodedFrame ParseCommand(std::span<const std::uint8_t> command) {
  if (command.empty()) return Malformed(kEmptyFrame);
  const CommandShape *shape = FindShape(command[0]);
  if (shape == nullptr) return Malformed(kUnknownCommand);
  // Checking the length first keeps the subspan below inside the command, because every shape's
  // length exceeds 1 plus its fixed bytes.
  if (command.size() != shape->length) return Malformed(kWrongLength);
  std::span<const std::uint8_t> fixed = command.subspan(1, shape->fixedBytes.size());
  if (!std::equal(fixed.begin(), fixed.end(), shape->fixedBytes.begin())) {
    return Malformed(kBadReadHeader);
  }
  // The rest is 4 count bytes, 1 code byte or 2 address bytes, so the value never exceeds 32 bits.
  const std::uint32_t value = LittleEndian(command.subspan(1 + shape->fixedBytes.size()));
  // The whole 4-byte answer must fit: an address of kCalibrationSize − 4 passes, and
  // kCalibrationSize − 3 is refused. Two address bytes keep the sum far from uint32 overflow.
  if (shape->kind == CommandKind::ReadCalibration && value + kAnswerSize > kCalibrationSize) {
    return Malformed(kAddressOutOfRange);
  }
  return {shape->kind, value, {}};
}

DecodedFrame DecodeFrame(std::span<const std::uint8_t> frame) {
  FrameBytes unescaped = UnescapeFrame(frame);
  // A non-empty fault means there are no command bytes to parse.
  if (!unescaped.fault.empty()) return Malformed(unescaped.fault);
  return ParseCommand(unescaped.bytes);
}

}  // namespace varnel::sim
