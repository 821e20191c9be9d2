// The virtual instrument behind its nine functions: state kept, answers queued, malformed frames
// counted, fault modes, and the settings it reads from the environment.
#include "virtual_instrument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "frame_log.h"
#include "hex_text.h"
#include "sim_settings.h"

namespace {

using varnel::sim::CalibrationMemory;
using varnel::sim::FaultKind;
using varnel::sim::FaultMode;
using varnel::sim::SimSettings;
using varnel::sim::VirtualInstrument;

// Memory whose byte k is k mod 251, so every answer shows where it came from.
CalibrationMemory CountingMemory() {
  CalibrationMemory memory;
  // Using 251 rather than 256 makes the pattern drift against byte boundaries: addresses 0 and 256
  // answer 00 and 05, so a read from the wrong place shows up in the expected hex.
  for (std::size_t k = 0; k < memory.size(); ++k) memory[k] = static_cast<std::uint8_t>(k % 251);
  return memory;
}

// Each test starts on a fresh connection with no fault and the counting memory; a test that wants
// a fault calls Connect again with it, which replaces that first connection.
class InstrumentTest : public testing::Test {
 protected:
  void Connect(FaultMode fault = {}) {
    SimSettings settings;
    settings.fault = fault;
    settings.calibration = CountingMemory();
    instrument.Connect(settings);
  }
  void SetUp() override { Connect(); }

  // Bytes turns the spaced hex text into raw bytes; the result is what Write reports, false once
  // the instrument refuses the write.
  bool Send(const char *hex) { return instrument.Write(Bytes(hex)); }
  std::string Receive(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // Read fills at most count bytes and returns how many it gave; trimming to that number keeps
    // unfilled zeros out of the hex, so an empty queue compares as the empty string.
    bytes.resize(instrument.Read(bytes));
    return Hex(bytes);
  }

  VirtualInstrument instrument;
};

// C0 ends a frame and DB DC stands for a C0 byte inside it, as in SLIP. The third frame's value is
// C0 42 C0 00 low byte first, 0x00C042C0 = 12600000, and it replaces the earlier frequency; 41 15
// sets the code 0x15 = 21.
TEST_F(InstrumentTest, KeepsTheFrequencyAndCodeLastSet) {
  ASSERT_TRUE(Send("46 00 E1 F5 05 C0"));
  ASSERT_TRUE(Send("41 15 C0"));
  ASSERT_TRUE(Send("46 DB DC 42 DB DC 00 C0"));
  EXPECT_EQ(instrument.frequencyCount(), 12600000u);
  EXPECT_EQ(instrument.attenuatorCode(), 21);
  EXPECT_EQ(instrument.framesTaken(), 3u);
  EXPECT_EQ(Receive(4), "") << "set commands have no answer";
}

// After unescaping, the first address is C0 01, low byte first 0x01C0 = 448; each read is answered
// with four bytes from its address, and the two answers queue in the order sent.
TEST_F(InstrumentTest, AnswersReadsFromItsMemoryInOrder) {
  ASSERT_TRUE(Send("45 FF 01 DB DC 01 C0"));  // 448
  ASSERT_TRUE(Send("45 FF 01 FC 0F C0"));     // 4092
  // 448 % 251 = 197 (C5); 4092 % 251 = 76 (4C)
  EXPECT_EQ(Receive(8), "C5 C6 C7 C8 4C 4D 4E 4F");
  EXPECT_EQ(Receive(4), "") << "each answer is given once";
}

TEST_F(InstrumentTest, ASmallerReadLeavesTheRestOfTheAnswerQueued) {
  // Three of the four answer bytes are taken; the fourth, 03, stays queued for the next Read even
  // though that one asks for four.
  ASSERT_TRUE(Send("45 FF 01 00 00 C0"));
  EXPECT_EQ(Receive(3), "00 01 02");
  EXPECT_EQ(Receive(4), "03");
}

TEST_F(InstrumentTest, TakesEveryFrameOfOneWrite) {
  // Three frames in one buffer: each C0 closes one and the next starts right after it, so the
  // frequency 1, the code 7 and a read at address 8 all take effect.
  ASSERT_TRUE(Send("46 01 00 00 00 C0 41 07 C0 45 FF 01 08 00 C0"));
  EXPECT_EQ(instrument.frequencyCount(), 1u);
  EXPECT_EQ(instrument.attenuatorCode(), 7);
  EXPECT_EQ(Receive(4), "08 09 0A 0B");
}

TEST_F(InstrumentTest, MalformedFramesAreCountedAndChangeNothing) {
  ASSERT_TRUE(Send("46 00 E1 F5 05 C0 41 15 C0"));
  // Each frame fails in its own way: a DB not followed by DC, a frequency of two bytes in place of
  // four, the unknown command 47, an empty frame, a read at 4093 where 4092 is answered elsewhere,
  // FE where reads carry FF, and a frame with no closing C0.
  const char *malformed[] = {"41 DB 41 C0",       "46 01 02 C0",       "47 00 C0", "C0",
                             "45 FF 01 FD 0F C0", "45 FE 01 00 00 C0", "41 16"};
  // Write still returns true for each: a malformed frame is counted, not refused.
  for (const char *frame : malformed) EXPECT_TRUE(Send(frame)) << frame;
  EXPECT_EQ(instrument.malformedFrames(), std::size(malformed));
  EXPECT_EQ(instrument.frequencyCount(), 100000000u);
  EXPECT_EQ(instrument.attenuatorCode(), 21);
  EXPECT_EQ(Receive(4), "");
}

TEST_F(InstrumentTest, UnpluggedAfterNFramesRefusesEveryLaterWrite) {
  // With N = 3 the first write starts at 0 frames taken and takes both its frames; the second
  // starts at 2, still under 3, so both of its frames are taken too, making 4; the third starts at
  // 4 and is refused, as is every write after it.
  Connect({FaultKind::UnplugAfter, 3});
  EXPECT_TRUE(Send("41 01 C0 41 02 C0"));
  EXPECT_TRUE(Send("41 03 C0 41 04 C0")) << "the limit is checked before each write";
  EXPECT_FALSE(Send("41 05 C0"));
  EXPECT_FALSE(Send("41 06 C0"));
  EXPECT_TRUE(instrument.unplugged());
  EXPECT_EQ(instrument.attenuatorCode(), 4);
  EXPECT_EQ(instrument.framesTaken(), 4u);
}

TEST_F(InstrumentTest, ReconnectingPlugsBackInAndKeepsTheTone) {
  Connect({FaultKind::UnplugAfter, 1});
  // With N = 1 this write starts at 0 and takes both frames, including a read whose answer stays
  // queued; the next write finds 2 taken and unplugs.
  ASSERT_TRUE(Send("46 01 00 00 00 C0 45 FF 01 00 00 C0"));
  ASSERT_FALSE(Send("41 01 C0"));
  // A plain Connect clears the fault and the unplugged state but keeps the frequency set before
  // it; the queued answer is gone.
  Connect();
  EXPECT_FALSE(instrument.unplugged());
  EXPECT_EQ(Receive(4), "") << "answers of the old connection are dropped";
  EXPECT_TRUE(Send("41 02 C0"));
  EXPECT_EQ(instrument.frequencyCount(), 1u);
}

// The unplug is the write that found N frames taken; the instrument is away from then until M ms
// later, wherever between the calls around that write it happened.
TEST_F(InstrumentTest, UnpluggedWithReplugIsAwayForMMsFromTheUnpluggingWrite) {
  using namespace std::chrono_literals;
  // N = 1 makes the second write the unplugging one; replugAfterMs is given only in this test.
  Connect({.kind = FaultKind::UnplugAfter, .count = 1, .replugAfterMs = 500});
  const auto beforeAny = std::chrono::steady_clock::now();
  ASSERT_TRUE(Send("41 01 C0"));
  // Before any unplug, Present is true even for a moment earlier than the first write.
  EXPECT_TRUE(instrument.Present(beforeAny));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_FALSE(Send("41 02 C0"));
  const auto after = std::chrono::steady_clock::now();
  ASSERT_FALSE(Send("41 03 C0"));
  EXPECT_EQ(instrument.unplugs(), 1u) << "unplugged once, however many writes fail";
  EXPECT_FALSE(instrument.Present(after));
  // The unplug happened no earlier than before, so 1 ns short of before + 500 ms it is still away
  // whatever its exact moment; after + 500 ms is past the return for any moment.
  EXPECT_FALSE(instrument.Present(before + 500ms - 1ns));
  EXPECT_TRUE(instrument.Present(after + 500ms));

  // Reconnecting with the same fault starts plugged in again, while the unplug count carries over
  // from the last connection.
  Connect({.kind = FaultKind::UnplugAfter, .count = 1, .replugAfterMs = 500});
  EXPECT_TRUE(instrument.Present(after)) << "opened again: plugged in";
  EXPECT_EQ(instrument.unplugs(), 1u);
}

TEST_F(InstrumentTest, UnpluggedWithoutReplugStaysOnTheBus) {
  // N = 0 refuses the very first write; with no replug time the instrument is still reported
  // present an hour later, unplugged yet on the bus.
  Connect({FaultKind::UnplugAfter, 0});
  ASSERT_FALSE(Send("41 01 C0"));
  EXPECT_TRUE(instrument.Present(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  EXPECT_EQ(instrument.unplugs(), 1u);
}

TEST_F(InstrumentTest, NoAnswerQueuesNothing) {
  // The read frame is taken, but no answer byte is ever queued.
  Connect({FaultKind::NoAnswer, 0});
  ASSERT_TRUE(Send("45 FF 01 00 00 C0"));
  EXPECT_EQ(Receive(4), "");
}

TEST_F(InstrumentTest, NoAnswerAfterNAnswersTheFirstNReadsWholeAndLaterOnesNot) {
  Connect({FaultKind::NoAnswerAfter, 2});
  // Of the four reads over two writes, the first two, at 0 and 4, are answered with all four bytes
  // and the ATTN frame between them is not counted; the reads at 8 and 12 get nothing, so 16 asked
  // gives 8.
  ASSERT_TRUE(Send("45 FF 01 00 00 C0 41 03 C0 45 FF 01 04 00 C0"));
  ASSERT_TRUE(Send("45 FF 01 08 00 C0 45 FF 01 0C 00 C0"));
  EXPECT_EQ(Receive(16), "00 01 02 03 04 05 06 07") << "other commands do not count";
}

TEST_F(InstrumentTest, ShortAnswerQueuesOnlyTheFirstKBytes) {
  // K = 2 cuts each four-byte answer to its first two bytes: 00 01 from address 0 and 10 11 from
  // address 16.
  Connect({FaultKind::ShortAnswer, 2});
  ASSERT_TRUE(Send("45 FF 01 00 00 C0"));
  ASSERT_TRUE(Send("45 FF 01 10 00 C0"));
  EXPECT_EQ(Receive(8), "00 01 10 11");
}

TEST(FaultModeSyntax, ReplugFollowsOnlyUnplugAfter) {
  struct Case {
    const char *text;
    std::optional<std::uint32_t> count;  // N, when the text is valid
    std::uint32_t replugMs;
  };
  // Only unplug-after=N followed by exactly one replug-after-ms with a plain unsigned number is
  // accepted, up to the 32-bit maximum 4294967295; an empty, negative, suffixed, repeated or
  // misspelled key, a stray space, or a pairing with another mode is rejected.
  const Case cases[] = {
      {"unplug-after=5,replug-after-ms=200", 5, 200},
      {"unplug-after=0,replug-after-ms=0", 0, 0},
      {"unplug-after=1026,replug-after-ms=4294967295", 1026, 4294967295u},
      {"unplug-after=5,replug-after-ms=", {}, 0},
      {"unplug-after=5,replug-after-ms=-1", {}, 0},
      {"unplug-after=5,replug-after-ms=2s", {}, 0},
      {"unplug-after=5,replug-after-ms=1,replug-after-ms=2", {}, 0},
      {"unplug-after=,replug-after-ms=200", {}, 0},
      {",replug-after-ms=200", {}, 0},
      {"replug-after-ms=200", {}, 0},
      {"no-answer-after=5,replug-after-ms=200", {}, 0},
      {"absent,replug-after-ms=200", {}, 0},
      {"unplug-after=5,replug-after=200", {}, 0},
      {"unplug-after=5 ,replug-after-ms=200", {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<FaultMode> mode = varnel::sim::ParseFaultMode(c.text);
    ASSERT_EQ(mode.has_value(), c.count.has_value());
    if (!mode) continue;
    EXPECT_EQ(mode->kind, FaultKind::UnplugAfter);
    EXPECT_EQ(mode->count, *c.count);
    EXPECT_EQ(mode->replugAfterMs, c.replugMs);
  }
  // replugAfterMs is optional: left out it stays nullopt, which is distinct from the explicit 0
  // accepted by the second case.
  EXPECT_EQ(varnel::sim::ParseFaultMode("unplug-after=5")->replugAfterMs, std::nullopt)
      << "no replug unless asked";
}

TEST(FrameLogLine, HasTimeFrameAndDecodedCommand) {
  struct Case {
    const char *frame;
    const char *line;
  };
  // A line is the given time, a tab, the frame hex as received, a tab and the decoding. A FREQ
  // frame shows its step count and then steps x 10 in Hz: 4294967295 steps give 42949672950 Hz,
  // which does not fit 32 bits and is shown in full.
  const Case cases[] = {
      {"46 DB DC 42 DB DC 00 C0", "123\t46 DB DC 42 DB DC 00 C0\tFREQ 12600000 126000000 Hz\n"},
      {"46 FF FF FF FF C0", "123\t46 FF FF FF FF C0\tFREQ 4294967295 42949672950 Hz\n"},
      {"41 15 C0", "123\t41 15 C0\tATTN 21\n"},
      {"45 FF 01 DB DC 01 C0", "123\t45 FF 01 DB DC 01 C0\tREAD 448\n"},
      {"41 DB 41 C0", "123\t41 DB 41 C0\tBAD bad escape\n"},
      {"41 15", "123\t41 15\tBAD missing END\n"},
  };
  for (const Case &c : cases) {
    const std::vector<std::uint8_t> frame = Bytes(c.frame);
    // DecodeFrame's result is passed in, so the line shows exactly what the instrument made of the
    // frame, BAD with a reason for a broken one.
    EXPECT_EQ(varnel::sim::FormatLogLine(123, frame, varnel::sim::DecodeFrame(frame)), c.line);
  }
}

TEST(FaultModeSyntax, AcceptsTheSixModesAndNothingElse) {
  struct Case {
    const char *text;
    bool valid;
    FaultKind kind;
    std::uint32_t count;
  };
  // The empty text means no fault. Names match whole and case-sensitively with no trailing space;
  // plain modes take no value and counted ones require a decimal value. short-answer takes 0 to 3
  // only, and a count that overflows 32 bits is refused.
  const Case cases[] = {
      {"", true, FaultKind::None, 0},
      {"absent", true, FaultKind::Absent, 0},
      {"no-access", true, FaultKind::NoAccess, 0},
      {"unplug-after=0", true, FaultKind::UnplugAfter, 0},
      {"unplug-after=1024", true, FaultKind::UnplugAfter, 1024},
      {"no-answer", true, FaultKind::NoAnswer, 0},
      {"no-answer-after=0", true, FaultKind::NoAnswerAfter, 0},
      {"no-answer-after=1023", true, FaultKind::NoAnswerAfter, 1023},
      {"no-answer-after", false, FaultKind::None, 0},
      {"no-answer-after=x", false, FaultKind::None, 0},
      {"short-answer=0", true, FaultKind::ShortAnswer, 0},
      {"short-answer=3", true, FaultKind::ShortAnswer, 3},
      {"short-answer=4", false, FaultKind::None, 0},
      {"unplug-after=", false, FaultKind::None, 0},
      {"unplug-after", false, FaultKind::None, 0},
      {"unplug-after=-1", false, FaultKind::None, 0},
      {"unplug-after=5x", false, FaultKind::None, 0},
      {"unplug-after=99999999999", false, FaultKind::None, 0},
      {"absent=1", false, FaultKind::None, 0},
      {"absently", false, FaultKind::None, 0},
      {"ABSENT", false, FaultKind::None, 0},
      {"no-answer ", false, FaultKind::None, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<FaultMode> mode = varnel::sim::ParseFaultMode(c.text);
    ASSERT_EQ(mode.has_value(), c.valid);
    if (!mode) continue;
    EXPECT_EQ(mode->kind, c.kind);
    EXPECT_EQ(mode->count, c.count);
  }
}

}  // namespace
