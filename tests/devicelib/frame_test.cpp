/*
 * Checks EncodeFrame on listed commands: each case encodes its command into a buffer of
 * kFrameBufferSize bytes and compares the returned prefix as hex. The cases fix the rules. C0
 * becomes DB DC, DB becomes DB DD, and DC and DD on their own pass unchanged. One C0 closes the
 * frame, and only the first five bytes are sent, so five escapes give the longest frame, eleven
 * bytes.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "hex_text.h"

namespace {

struct FrameCase {
  const char *name;
  std::vector<std::uint8_t> command;
  const char *frame;
};

class FrameEncoding : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameEncoding, SendsEachByteOnceEscapedAndOneClosingEnd) {
  const FrameCase &c = GetParam();
  std::array<std::uint8_t, varnel::kFrameBufferSize> frame{};
  // A byte the encoder skipped inside the returned length would show as EE rather than as a
  // plausible zero.
  frame.fill(0xEE);
  const std::size_t length = varnel::EncodeFrame(c.command, frame);
  ASSERT_LE(length, frame.size());
  EXPECT_EQ(Hex(std::span(frame).first(length)), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FrameEncoding,
    ::testing::Values(
        FrameCase{"set_frequency_1000_MHz", {0x46, 0x00, 0xE1, 0xF5, 0x05}, "46 00 E1 F5 05 C0"},
        FrameCase{"end_bytes_escaped", {0x46, 0xC0, 0x42, 0xC0, 0x00}, "46 DB DC 42 DB DC 00 C0"},
        FrameCase{"escape_byte_escaped", {0x46, 0x00, 0xBA, 0xDB, 0x00}, "46 00 BA DB DD 00 C0"},
        FrameCase{"two_byte_command", {0x41, 0x15}, "41 15 C0"},
        FrameCase{"read_address_0x01C0", {0x45, 0xFF, 0x01, 0xC0, 0x01}, "45 FF 01 DB DC 01 C0"},
        FrameCase{"escape_values_alone_unchanged", {0xDC, 0xDD}, "DC DD C0"},
        FrameCase{"escape_then_its_second_byte", {0xDB, 0xDC, 0xDB, 0xDD}, "DB DD DC DB DD DD C0"},
        FrameCase{"first_byte_end_is_escaped", {0xC0}, "DB DC C0"},
        FrameCase{"four_escapes_give_ten_bytes",
                  {0x45, 0xC0, 0xDB, 0xC0, 0xDB},
                  "45 DB DC DB DD DB DC DB DD C0"},
        FrameCase{"five_escapes_give_eleven_bytes",
                  {0xC0, 0xC0, 0xDB, 0xDB, 0xC0},
                  "DB DC DB DC DB DD DB DD DB DC C0"},
        FrameCase{"bytes_beyond_the_fifth_not_sent",
                  {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0},
                  "DB DC DB DC DB DC DB DC DB DC C0"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
