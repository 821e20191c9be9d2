// The virtual instrument's decoder: frames cut from a write, escapes undone, commands read,
// malformed frames refused with their reason.
#include "frame_decoder.h"

#include <gtest/gtest.h>

#include "hex_text.h"

namespace {

using varnel::sim::CommandKind;

// One decoder case: the frame in hex, and the kind, value and fault expected. An empty fault means
// the frame decoded.
struct DecodeCase {
  const char *what;
  const char *frame;
  CommandKind kind;
  std::uint32_t value;
  const char *fault;
};

constexpr CommandKind kFreq = CommandKind::SetFrequency;
constexpr CommandKind kAttn = CommandKind::SetAttenuator;
constexpr CommandKind kRead = CommandKind::ReadCalibration;
constexpr CommandKind kBad = CommandKind::Malformed;

// Values are little-endian after the opcode. "DB DC 42 DB DC 00" unescapes to C0 42 C0 00, which
// is 0x00C042C0 = 12600000.
const DecodeCase kDecodeCases[] = {
    {"frequency, plain", "46 00 E1 F5 05 C0", kFreq, 100000000, ""},
    {"frequency, two escaped ENDs", "46 DB DC 42 DB DC 00 C0", kFreq, 12600000, ""},
    {"frequency, escaped ESC", "46 00 BA DB DD 00 C0", kFreq, 14400000, ""},
    {"frequency, ESC_END and ESC_ESC alone are plain bytes", "46 DC DD DC DD C0", kFreq, 0xDDDCDDDC,
     ""},
    {"frequency, longest frame (11 bytes)", "46 DB DC DB DD DB DC DB DD C0", kFreq, 0xDBC0DBC0, ""},
    {"frequency, all ones", "46 FF FF FF FF C0", kFreq, 0xFFFFFFFF, ""},
    {"attenuator", "41 15 C0", kAttn, 21, ""},
    {"attenuator code 0xC0", "41 DB DC C0", kAttn, 0xC0, ""},
    {"attenuator code 0xDB", "41 DB DD C0", kAttn, 0xDB, ""},
    {"read at 0", "45 FF 01 00 00 C0", kRead, 0, ""},
    {"read at 0x01C0, escaped", "45 FF 01 DB DC 01 C0", kRead, 0x01C0, ""},
    {"read at 4092, the last word", "45 FF 01 FC 0F C0", kRead, 4092, ""},
    {"read at 4093 runs past the memory", "45 FF 01 FD 0F C0", kBad, 0, "address out of range"},
    {"read at 4096", "45 FF 01 00 10 C0", kBad, 0, "address out of range"},
    {"read at 0xFFFF", "45 FF 01 FF FF C0", kBad, 0, "address out of range"},
    {"read with a wrong header", "45 FE 01 00 00 C0", kBad, 0, "bad read header"},
    {"ESC before a plain byte", "41 DB 41 C0", kBad, 0, "bad escape"},
    {"ESC right before END", "41 15 DB C0", kBad, 0, "bad escape"},
    {"frequency one byte short", "46 01 02 03 C0", kBad, 0, "wrong length"},
    {"frequency one byte long", "46 01 02 03 04 05 C0", kBad, 0, "wrong length"},
    {"attenuator without its code", "41 C0", kBad, 0, "wrong length"},
    {"read one byte short", "45 FF 01 00 C0", kBad, 0, "wrong length"},
    {"unknown opcode", "47 00 C0", kBad, 0, "unknown command"},
    {"escaped END as opcode", "DB DC C0", kBad, 0, "unknown command"},
    {"END alone", "C0", kBad, 0, "empty frame"},
    {"no END", "41 15", kBad, 0, "missing END"},
};

// The value is 0 for every malformed frame, so a partial decode must not leave a value behind.
TEST(FrameDecoder, DecodesEveryFrameOfTheTable) {
  for (const DecodeCase &c : kDecodeCases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> frame = Bytes(c.frame);
    const varnel::sim::DecodedFrame decoded = varnel::sim::DecodeFrame(frame);
    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_EQ(decoded.value, c.value);
    EXPECT_EQ(decoded.fault, c.fault);
  }
}

// DB DC becomes C0 and DB DD becomes DB, while DC and DD on their own stay plain; the closing END
// is not part of the result.
TEST(FrameDecoder, UnescapingGivesTheCommandBytes) {
  const varnel::sim::FrameBytes unescaped =
      varnel::sim::UnescapeFrame(Bytes("DB DC DB DD DC DD C0"));
  EXPECT_EQ(Hex(unescaped.bytes), "C0 DB DC DD");
  EXPECT_TRUE(unescaped.fault.empty());
}

struct SplitCase {
  const char *what;
  const char *buffer;
  std::vector<std::string> frames;
};

// Each frame ends with its END and keeps it. Trailing bytes with no END form one last frame. An
// escaped END does not split a frame.
TEST(FrameDecoder, SplitsAWriteIntoFramesAtEachEnd) {
  const SplitCase cases[] = {
      {"empty write", "", {}},
      {"one frame", "41 15 C0", {"41 15 C0"}},
      {"two frames", "41 15 C0 45 FF 01 00 00 C0", {"41 15 C0", "45 FF 01 00 00 C0"}},
      {"tail without END", "41 15 C0 46 01", {"41 15 C0", "46 01"}},
      {"two lone ENDs", "C0 C0", {"C0", "C0"}},
      {"escaped END stays inside", "41 DB DC C0", {"41 DB DC C0"}},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> buffer = Bytes(c.buffer);
    std::vector<std::string> frames;
    // Each frame is turned back into hex so that the cases can be written as text.
    for (auto frame : varnel::sim::SplitFrames(buffer)) {
      frames.push_back(Hex({frame.begin(), frame.end()}));
    }
    EXPECT_EQ(frames, c.frames);
  }
}

}  // namespace
