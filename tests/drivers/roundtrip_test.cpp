// The library's frame encoder and the virtual instrument's decoder agree: whatever the library
// frames, the instrument reads back byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "frame.h"
#include "frame_decoder.h"
#include "virtual_instrument.h"

namespace {

// Random bytes with END and ESC much more frequent than chance, so that escapes are everywhere.
std::uint8_t RandomByte(std::mt19937 &random) {
  // Half the picks (choices 0 to 3 of 0 to 7) return one of the four bytes the encoder must
  // escape; the other half draw from 0 to 255, which can hit them again.
  constexpr std::uint8_t kFrequent[] = {0xC0, 0xDB, 0xDC, 0xDD};
  std::uniform_int_distribution<int> pick(0, 7);
  const int choice = pick(random);
  if (choice < 4) return kFrequent[choice];
  return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
}

// Wraps the buffer in a fixed-extent span for EncodeFrame and returns the number of bytes it
// wrote, which is the only part of the buffer that counts as the frame.
std::size_t Encode(const std::vector<std::uint8_t> &command,
                   std::array<std::uint8_t, varnel::kFrameBufferSize> &frame) {
  return varnel::EncodeFrame(command, std::span<std::uint8_t, varnel::kFrameBufferSize>(frame));
}

TEST(RoundTrip, RandomCommandsComeBackByteForByte) {
  // A fixed seed keeps every run on the same commands, so a failing case can be reproduced.
  std::mt19937 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::uint8_t> command(std::uniform_int_distribution<std::size_t>(1, 5)(random));
    for (std::uint8_t &byte : command) byte = RandomByte(random);
    std::array<std::uint8_t, varnel::kFrameBufferSize> frame{};
    const std::size_t length = Encode(command, frame);
    const std::span<const std::uint8_t> wire(frame.data(), length);

    // Exactly one frame spanning the whole encoded length shows that the encoder ends the frame
    // with a single END and leaves no raw END inside it.
    const auto frames = varnel::sim::SplitFrames(wire);
    ASSERT_EQ(frames.size(), 1u) << "one command, one frame";
    ASSERT_EQ(frames[0].size(), length);
    const varnel::sim::FrameBytes decoded = varnel::sim::UnescapeFrame(frames[0]);
    ASSERT_TRUE(decoded.fault.empty()) << decoded.fault;
    ASSERT_EQ(decoded.bytes, command);
  }
}

TEST(RoundTrip, RandomCommandsSetTheInstrumentAsSent) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> anyCount;
  varnel::sim::VirtualInstrument instrument;
  instrument.Connect({});
  for (int i = 0; i < 5000; ++i) {
    // The top byte of the frequency count doubles as the attenuator code, and count mod 1024 times
    // 4 keeps the address a multiple of 4 no higher than 4092, so a 4-byte read stays inside the
    // image: 1023 gives 4092.
    const std::uint32_t count = anyCount(random);
    const auto code = static_cast<std::uint8_t>(count >> 24);
    const std::uint32_t address = (count % 1024) * 4;
    const std::vector<std::vector<std::uint8_t>> commands = {
        {0x46, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
         static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)},
        {0x41, code},
        {0x45, 0xFF, 0x01, static_cast<std::uint8_t>(address),
         static_cast<std::uint8_t>(address >> 8)},
    };
    for (const std::vector<std::uint8_t> &command : commands) {
      std::array<std::uint8_t, varnel::kFrameBufferSize> frame{};
      ASSERT_TRUE(instrument.Write(std::span(frame.data(), Encode(command, frame))));
    }
    ASSERT_EQ(instrument.frequencyCount(), count);
    ASSERT_EQ(instrument.attenuatorCode(), code);
    std::array<std::uint8_t, 4> answer{};
    ASSERT_EQ(instrument.Read(answer), 4u);
    ASSERT_TRUE(std::equal(answer.begin(), answer.end(),
                           varnel::sim::BuiltInCalibration().begin() + address));
  }
  // Across 15000 frames the decoder must never have rejected one.
  EXPECT_EQ(instrument.malformedFrames(), 0u);
}

}  // namespace
