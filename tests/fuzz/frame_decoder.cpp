// The virtual instrument's frame decoder over any driver write, and against the library's
// encoder. A write is cut into frames that put it back together, each closed by its only END
// (but the last); a frame the decoder accepts is exactly what the library's encoder makes of its
// command, and holds a command whose number fits it. Commands of 1 to 5 random bytes, encoded
// one after another into one write, come back as one frame each holding the same bytes.
#include "frame_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "frame.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::span<const uint8_t>;
namespace sim = varnel::sim;

std::vector<uint8_t> Encode(Bytes command) {
  std::array<uint8_t, varnel::kFrameBufferSize> frame{};
  const size_t length = varnel::EncodeFrame(command, frame);
  FUZZ_CHECK(length >= 2 && length <= 11);
  return {frame.begin(), frame.begin() + length};
}

bool Same(Bytes a, Bytes b) { return std::ranges::equal(a, b); }

bool SameDecoding(const sim::DecodedFrame &a, const sim::DecodedFrame &b) {
  return a.kind == b.kind && a.value == b.value && a.fault == b.fault;
}

void CheckCut(Bytes write, const std::vector<Bytes> &frames) {
  size_t at = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Bytes frame = frames[i];
    FUZZ_CHECK(!frame.empty() && Same(frame, write.subspan(at, frame.size())));
    FUZZ_CHECK(std::ranges::count(frame.first(frame.size() - 1), sim::kEnd) == 0);
    FUZZ_CHECK(frame.back() == sim::kEnd || i + 1 == frames.size());
    at += frame.size();
  }
  FUZZ_CHECK(at == write.size());
}

/// The number each command carries fits its field, and a read stays inside the memory.
void CheckValue(const sim::DecodedFrame &decoded) {
  switch (decoded.kind) {
    case sim::CommandKind::SetAttenuator:
      FUZZ_CHECK(decoded.value <= 0xFF);
      break;
    case sim::CommandKind::ReadCalibration:
      FUZZ_CHECK(decoded.value + sim::kAnswerSize <= 4096);
      break;
    case sim::CommandKind::SetFrequency:
      break;
    case sim::CommandKind::Malformed:
      FUZZ_CHECK(!decoded.fault.empty());
      break;
  }
}

void CheckWrite(Bytes write) {
  const std::vector<Bytes> frames = sim::SplitFrames(write);
  CheckCut(write, frames);
  for (const Bytes frame : frames) {
    const sim::DecodedFrame decoded = sim::DecodeFrame(frame);
    CheckValue(decoded);
    const sim::FrameBytes unescaped = sim::UnescapeFrame(frame);
    if (!unescaped.fault.empty()) {
      FUZZ_CHECK(decoded.kind == sim::CommandKind::Malformed && decoded.fault == unescaped.fault);
      continue;
    }
    FUZZ_CHECK(!unescaped.bytes.empty());
    FUZZ_CHECK(SameDecoding(decoded, sim::ParseCommand(unescaped.bytes)));
    // Each byte has one way to travel, so the encoder makes exactly this frame of the command.
    if (unescaped.bytes.size() <= varnel::kMaxCommandSize)
      FUZZ_CHECK(Same(Encode(unescaped.bytes), frame));
    if (decoded.kind != sim::CommandKind::Malformed)
      FUZZ_CHECK(decoded.fault.empty() && unescaped.bytes.size() <= varnel::kMaxCommandSize);
  }
}

/// The input as commands: a byte n, then a command of 1 + n % 5 bytes, as long as bytes last.
std::vector<Bytes> Commands(Bytes input) {
  std::vector<Bytes> commands;
  while (input.size() > 1) {
    const size_t length =
        std::min<size_t>(1 + input[0] % varnel::kMaxCommandSize, input.size() - 1);
    commands.push_back(input.subspan(1, length));
    input = input.subspan(1 + length);
  }
  return commands;
}

void CheckRoundTrip(Bytes input) {
  const std::vector<Bytes> commands = Commands(input);
  std::vector<uint8_t> write;
  for (const Bytes command : commands) {
    const std::vector<uint8_t> frame = Encode(command);
    const auto escaped =
        std::ranges::count_if(command, [](uint8_t b) { return b == sim::kEnd || b == sim::kEsc; });
    FUZZ_CHECK(frame.size() == command.size() + static_cast<size_t>(escaped) + 1);
    write.insert(write.end(), frame.begin(), frame.end());
  }
  const std::vector<Bytes> frames = sim::SplitFrames(write);
  FUZZ_CHECK(frames.size() == commands.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const sim::FrameBytes unescaped = sim::UnescapeFrame(frames[i]);
    FUZZ_CHECK(unescaped.fault.empty() && Same(unescaped.bytes, commands[i]));
    FUZZ_CHECK(SameDecoding(sim::DecodeFrame(frames[i]), sim::ParseCommand(commands[i])));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Bytes input(data, size);
  CheckWrite(input);
  CheckRoundTrip(input);
  return 0;
}
