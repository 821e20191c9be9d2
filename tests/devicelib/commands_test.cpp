/*
 * Tests varnel::DeviceLink against a scripted driver whose transcript records every FT_Write,
 * FT_Read and pause as a text line. A single command goes out as one frame followed by a 5 ms
 * pause. The frame is a command byte, then the value's low bytes low first, with C0 sent as DB DC
 * and DB as DB DD, then a closing C0. A calibration read asks 1024 word addresses in rising order
 * and changes the image only when all answer in full, while a word read asks one address and
 * leaves the image alone. A tone sends the frequency frame, a 25 ms pause, then an attenuator code
 * chosen from the image, and is refused unsent while the image counts as missing.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "calibration_images.h"
#include "hex_text.h"
#include "link_fixture.h"

namespace {

using std::chrono::milliseconds;

// Float forms, since the commands under test take float arguments.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One frame case: a pointer to the DeviceLink member that takes a float, the value passed, and the
// bytes expected on the wire as spaced hex.
struct CommandCase {
  const char *name;
  int (varnel::DeviceLink::*command)(float);
  float argument;
  const char *frame;
};

class CommandFrame : public LinkTest, public ::testing::WithParamInterface<CommandCase> {};

// The transcript must hold exactly the one write and its pause, so a frame split into several
// writes or a missing pause fails.
TEST_P(CommandFrame, GoesOutAsOneFrameFollowedBy5Ms) {
  const CommandCase &c = GetParam();
  // Opening puts its own lines in the transcript; clearing them leaves only what the command
  // sends.
  OpenAndClearTranscript();
  EXPECT_EQ((link.*c.command)(c.argument), 0);
  EXPECT_EQ(driver.transcript,
            (Transcript{std::string("FT_Write(H, ") + c.frame + ")", "pause 5 ms"}));
}

// Member-function pointers, called through (link.*c.command) in the test.
constexpr auto kFreq = &varnel::DeviceLink::SetFrequency;
constexpr auto kAtten = &varnel::DeviceLink::SetAttenuator;

// Frequencies go out as whole 10 Hz steps. 1000 MHz is 100000000 = 0x05F5E100, sent as 00 E1 F5
// 05. 126 MHz is 0xC042C0, whose C0 bytes become DB DC. 15 Hz is 1.5 steps and truncates to 1. The
// float 1'234'567'800.0f holds 1234567808, giving 123456780 = 0x075BCD0C.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, CommandFrame,
    ::testing::Values(
        CommandCase{"frequency_1000_MHz", kFreq, 1'000'000'000.0f, "46 00 E1 F5 05 C0"},
        CommandCase{"frequency_126_MHz_escapes_C0", kFreq, 126'000'000.0f,
                    "46 DB DC 42 DB DC 00 C0"},
        CommandCase{"frequency_144_MHz_escapes_DB", kFreq, 144'000'000.0f, "46 00 BA DB DD 00 C0"},
        CommandCase{"frequency_as_float_1234567808", kFreq, 1'234'567'800.0f, "46 0C CD 5B 07 C0"},
        CommandCase{"frequency_15_Hz_truncates_to_1", kFreq, 15.0f, "46 01 00 00 00 C0"},
        CommandCase{"frequency_19_9_Hz_truncates_to_1", kFreq, 19.9f, "46 01 00 00 00 C0"},
        CommandCase{"frequency_minus_10_Hz_twos_complement", kFreq, -10.0f, "46 FF FF FF FF C0"},
        CommandCase{"attenuator_21", kAtten, 21.0f, "41 15 C0"},
        CommandCase{"attenuator_21_9_truncates", kAtten, 21.9f, "41 15 C0"},
        CommandCase{"attenuator_192_escapes", kAtten, 192.0f, "41 DB DC C0"},
        CommandCase{"attenuator_minus_1_low_byte", kAtten, -1.0f, "41 FF C0"},
        CommandCase{"attenuator_256_low_byte", kAtten, 256.0f, "41 00 C0"}),
    [](const auto &info) { return std::string(info.param.name); });

// Values with no whole 64-bit truncation: NaN counts as 0, others are clamped to the 64-bit range
// (whose ends have the low bits FF.. and 00..) before the low bits are taken.
INSTANTIATE_TEST_SUITE_P(
    UnrepresentableValues, CommandFrame,
    ::testing::Values(
        CommandCase{"frequency_nan", kFreq, kNaN, "46 00 00 00 00 C0"},
        CommandCase{"frequency_infinite", kFreq, kInf, "46 FF FF FF FF C0"},
        CommandCase{"frequency_minus_infinite", kFreq, -kInf, "46 00 00 00 00 C0"},
        CommandCase{"frequency_largest_float", kFreq, std::numeric_limits<float>::max(),
                    "46 FF FF FF FF C0"},
        CommandCase{"frequency_lowest_float", kFreq, std::numeric_limits<float>::lowest(),
                    "46 00 00 00 00 C0"},
        CommandCase{"frequency_fits_64_bits_keeps_low_32", kFreq, 0x1p40f, "46 99 99 99 99 C0"},
        CommandCase{"attenuator_nan", kAtten, kNaN, "41 00 C0"},
        CommandCase{"attenuator_infinite", kAtten, kInf, "41 FF C0"},
        CommandCase{"attenuator_minus_infinite", kAtten, -kInf, "41 00 C0"},
        CommandCase{"attenuator_2_pow_63_just_beyond", kAtten, 0x1p63f, "41 FF C0"},
        CommandCase{"attenuator_minus_2_pow_63_just_inside", kAtten, -0x1p63f, "41 00 C0"},
        CommandCase{"attenuator_2_pow_62_fits", kAtten, 0x1p62f, "41 00 C0"},
        CommandCase{"attenuator_minus_0_5", kAtten, -0.5f, "41 00 C0"}),
    [](const auto &info) { return std::string(info.param.name); });

/// The calibration memory the scripted instrument answers from: byte k is k x 7 mod 251 + 1.
std::vector<std::uint8_t> InstrumentMemory() {
  // Byte k is k x 7 mod 251 + 1, so every byte lies from 1 to 251 and none is 0, which tells a
  // copied byte apart from a zero-filled image; for k = 36 the byte is 252 mod 251 + 1 = 2.
  std::vector<std::uint8_t> memory(varnel::kCalibrationImageSize);
  for (std::size_t k = 0; k < memory.size(); ++k) {
    memory[k] = static_cast<std::uint8_t>(k * 7 % 251 + 1);
  }
  return memory;
}

/// The read command's frame for an address, escaped by hand: only the low byte 0xC0 needs it.
std::string ReadFrame(std::size_t address) {
  // Addresses below 4096 give a high byte of at most 0x0F. Word addresses make the low byte a
  // multiple of 4, which can be 0xC0 but never the odd 0xDB. So only the low byte ever needs
  // escaping.
  const auto low = static_cast<std::uint8_t>(address % 256);
  const auto high = static_cast<std::uint8_t>(address / 256);
  const std::string lowText = low == 0xC0 ? "DB DC" : Hex({&low, 1});
  // The frame is 45, the fixed bytes FF 01, the address low byte then high byte, and the closing
  // C0.
  return "45 FF 01 " + lowText + " " + Hex({&high, 1}) + " C0";
}

TEST_F(LinkTest, CalibrationReadAsks1024AddressesInRisingOrderAndFillsTheImage) {
  OpenAndClearTranscript();
  const std::vector<std::uint8_t> memory = InstrumentMemory();
  // The driver passes the index n of the answer and gets the n-th four-byte word of the memory
  // back.
  driver.answers = [&](std::size_t n) {
    return std::vector<std::uint8_t>(memory.begin() + 4 * n, memory.begin() + 4 * n + 4);
  };
  link.ReadCalData();

  Transcript expected;
  // 1024 steps of 4 bytes cover the 4096-byte image, each expected as a write, its 5 ms pause and
  // a 4-byte read.
  for (std::size_t address = 0; address < varnel::kCalibrationImageSize; address += 4) {
    expected.insert(expected.end(),
                    {"FT_Write(H, " + ReadFrame(address) + ")", "pause 5 ms", "FT_Read(H, 4)"});
  }
  EXPECT_EQ(driver.transcript, expected);
  // The low byte is 0xC0 once in every 256 addresses, so 4096 / 256 = 16 commands carry the
  // escape.
  EXPECT_EQ(std::count_if(
                expected.begin(), expected.end(),
                [](const std::string &line) { return line.find("DB DC") != std::string::npos; }),
            16);
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), link.calibrationImage.begin()))
      << "the image is a byte-for-byte copy of the memory";
}

/// The last lines of a calibration read that stopped at `address`: its command, and its read when
/// the write went out.
Transcript ReadStoppedAt(std::size_t address, bool writeWentOut) {
  // A refused write drops its pause and no read follows, so a stop at the write leaves one line
  // and a stop at a short answer leaves three.
  Transcript lines{"FT_Write(H, " + ReadFrame(address) + ")"};
  if (writeWentOut) lines.insert(lines.end(), {"pause 5 ms", "FT_Read(H, 4)"});
  return lines;
}

// The n-th answer (from 0) is cut to `length` bytes; every other answer is whole.
struct FailedReadCase {
  const char *name;
  // Index from 0 of the answer that fails; its address is 4 x this value.
  std::size_t failingAnswer;
  // Bytes the failing answer carries instead of 4; the refused-write rows keep it at 4.
  std::size_t length;
  bool writeFails;  // the failing answer's command is refused instead
};

class CalibrationReadStops : public LinkTest,
                             public ::testing::WithParamInterface<FailedReadCase> {};

TEST_P(CalibrationReadStops, AtTheFirstFailureKeepingTheImageAndSendingNothingMore) {
  const FailedReadCase &c = GetParam();
  OpenAndClearTranscript();
  // Fills the image with 0xAA first, so any byte copied from a partial read would show as a
  // change.
  link.calibrationImage.fill(0xAA);
  const std::vector<std::uint8_t> memory = InstrumentMemory();
  driver.answers = [&](std::size_t n) {
    const std::size_t length = n == c.failingAnswer ? c.length : 4;
    return std::vector<std::uint8_t>(memory.begin() + 4 * n, memory.begin() + 4 * n + length);
  };
  if (c.writeFails) {
    // The first failingAnswer writes succeed and the next one is refused; writes after that are
    // never reached.
    driver.writeResults.assign(c.failingAnswer, FT_OK);
    driver.writeResults.push_back(FT_IO_ERROR);
  }

  // The result is the byte count read before the failure, which is also its address: answer 100
  // stops at 400, and a first failure at 0.
  EXPECT_EQ(link.ReadCalData(), 4 * c.failingAnswer) << "the address where the read stopped";
  const std::size_t linesPerAddress = 3;
  // Three lines for each completed address, then one line for a refused write or three for a short
  // answer, and nothing after.
  ASSERT_EQ(driver.transcript.size(), linesPerAddress * c.failingAnswer + (c.writeFails ? 1 : 3))
      << "no command goes out after the failure";
  const Transcript tail(driver.transcript.begin() + linesPerAddress * c.failingAnswer,
                        driver.transcript.end());
  EXPECT_EQ(tail, ReadStoppedAt(4 * c.failingAnswer, !c.writeFails));
  // Even after 1023 whole answers the image keeps its 0xAA bytes, so nothing of a read reaches the
  // image until every answer has arrived whole.
  EXPECT_TRUE(std::ranges::all_of(link.calibrationImage, [](std::uint8_t b) { return b == 0xAA; }))
      << "the image keeps its earlier contents";
}

// Rows cover a failure at the first, a middle and the last answer, and refused writes at answer 0
// and at answer 112, whose address is 112 x 4 = 448.
INSTANTIATE_TEST_SUITE_P(Faults, CalibrationReadStops,
                         ::testing::Values(FailedReadCase{"first_answer_missing", 0, 0, false},
                                           FailedReadCase{"first_answer_1_byte", 0, 1, false},
                                           FailedReadCase{"answer_100_has_2_bytes", 100, 2, false},
                                           FailedReadCase{"last_answer_3_bytes", 1023, 3, false},
                                           FailedReadCase{"first_write_refused", 0, 4, true},
                                           FailedReadCase{"write_of_address_448_refused", 112, 4,
                                                          true}),
                         [](const auto &info) { return std::string(info.param.name); });

// After Close the read returns 0 bytes and nothing reaches the driver, not even a write attempt.
TEST_F(LinkTest, ReadAfterCloseStopsAtOnceWithoutReachingTheDriver) {
  OpenAndClearTranscript();
  link.Close();
  driver.transcript.clear();
  EXPECT_EQ(link.ReadCalData(), 0u);
  EXPECT_TRUE(driver.transcript.empty());
}

TEST_F(LinkTest, ToneIsRefusedUnsentWhileNoReadHasCompletedAndAllowedOnceOneHas) {
  OpenAndClearTranscript();
  // Every answer is empty, so this read fails at address 0. With no whole read before it, the
  // image counts as missing.
  driver.answers = [](std::size_t) { return std::vector<std::uint8_t>{}; };
  link.ReadCalData();
  driver.transcript.clear();
  // A tone needs an attenuator code chosen from the image, so it is refused before any frame goes
  // out.
  EXPECT_EQ(link.SetFreqAmplitude(1e9f, -10.0f), varnel::kWriteFailed);
  EXPECT_TRUE(driver.transcript.empty()) << "no level is chosen from a missing image";
  EXPECT_EQ(link.SetFrequency(1e9f), 0) << "single commands need no image";
  EXPECT_EQ(link.SetAttenuator(3.0f), 0);

  const std::vector<std::uint8_t> memory = InstrumentMemory();
  driver.answers = [&](std::size_t n) {
    return std::vector<std::uint8_t>(memory.begin() + 4 * n, memory.begin() + 4 * n + 4);
  };
  // Reset before the second read so the n passed to answers starts from 0 again and each word
  // matches its address.
  driver.reads = 0;
  // A whole read returns the full image size, 4096 bytes.
  ASSERT_EQ(link.ReadCalData(), varnel::kCalibrationImageSize);
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), link.calibrationImage.begin()));
  driver.transcript.clear();
  EXPECT_EQ(link.SetFreqAmplitude(1e9f, -10.0f), 0);
  // The frequency write, its 5 ms pause, the 25 ms pause, the attenuator write and its pause make
  // five lines.
  EXPECT_EQ(driver.transcript.size(), 5u) << "two frames with their pauses";
}

TEST_F(LinkTest, FailedReadAfterAWholeOneKeepsTheImageAndTonesGoOnFromIt) {
  OpenAndClearTranscript();
  // LoadCalibration puts a whole image in place, as a completed read would.
  link.LoadCalibration(ExampleImage());
  driver.answers = [](std::size_t) { return std::vector<std::uint8_t>{1, 2}; };
  // The first answer has 2 bytes, so the read stops at address 0.
  EXPECT_EQ(link.ReadCalData(), 0u);
  EXPECT_EQ(link.calibrationImage, ExampleImage());
  driver.transcript.clear();
  EXPECT_EQ(link.SetFreqAmplitude(2450e6f, -20.0f), 0);
  EXPECT_EQ(driver.transcript.at(3), "FT_Write(H, 41 10 C0)") << "code 16 from the kept image";
}

// A word read is how a program checks that the instrument answers without setting a tone: one
// command and its answer, and nothing the tones are chosen from may change with it.
TEST_F(LinkTest, WordReadAsksOneAddressAndLeavesTheImageAsItWas) {
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  const std::vector<std::uint8_t> memory = InstrumentMemory();
  // 0x7C0 is 1984, whose low byte is 0xC0, so the expected frame carries DB DC.
  constexpr std::size_t kAddress = 0x7C0;  // its low byte is escaped on the wire
  driver.answers = [&](std::size_t) {
    return std::vector<std::uint8_t>(memory.begin() + kAddress, memory.begin() + kAddress + 4);
  };
  const std::optional<varnel::CalibrationWord> word = link.ReadCalibrationWord(kAddress);
  ASSERT_TRUE(word.has_value());
  // The word is the four memory bytes starting at the address.
  EXPECT_TRUE(std::equal(word->begin(), word->end(), memory.begin() + kAddress));
  EXPECT_EQ(driver.transcript, (Transcript{"FT_Write(H, " + ReadFrame(kAddress) + ")", "pause 5 ms",
                                           "FT_Read(H, 4)"}));
  EXPECT_EQ(link.calibrationImage, ExampleImage()) << "the answer is not put into the image";
  // CalibrationComplete stays true and no frequency count is recorded, so the word read set no
  // tone.
  EXPECT_TRUE(link.CalibrationComplete());
  EXPECT_FALSE(link.sentFrequencySteps().has_value()) << "no tone went out";
}

struct WordReadCase {
  const char *name;
  std::size_t address;
  // Each answer holds this many bytes of 0x11.
  std::size_t answerLength;
  FT_STATUS writeResult;
  std::size_t linesSent;  // the transcript's lines: the command, its pause, its read
  // Whether the link reports itself lost afterwards.
  bool lost;
};

class WordReadFails : public LinkTest, public ::testing::WithParamInterface<WordReadCase> {};

// A failed word read is no failed calibration read: tones still go out from the image there was.
TEST_P(WordReadFails, GivesNothingAndMarksTheLinkLostOnlyForARefusedWrite) {
  const WordReadCase &c = GetParam();
  OpenAndClearTranscript();
  driver.answers = [&](std::size_t) { return std::vector<std::uint8_t>(c.answerLength, 0x11); };
  // Only the first write's result is scripted.
  driver.writeResults = {c.writeResult};
  EXPECT_FALSE(link.ReadCalibrationWord(c.address).has_value());
  // An address that is not a multiple of 4, or lies at 4096, is refused before any line is sent; a
  // refused write leaves one line and a short answer leaves all three.
  EXPECT_EQ(driver.transcript.size(), c.linesSent);
  EXPECT_EQ(link.Lost(), c.lost);
  // A fresh link's image is all zero and stays so, since a word read never writes it.
  EXPECT_TRUE(std::ranges::all_of(link.calibrationImage, [](std::uint8_t b) { return b == 0; }));
  // Only a refused write marks the link lost, and then the tone check is skipped.
  if (c.lost) return;
  driver.transcript.clear();
  // Without any calibration read the fresh link's zero image counts as present, and a failed word
  // read does not change that, so the tone goes out.
  EXPECT_EQ(link.SetExactTone(1000, 0.0), 0) << "the image is not taken as missing";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WordReadFails,
    ::testing::Values(WordReadCase{"answer_missing", 0, 0, FT_OK, 3, false},
                      WordReadCase{"answer_3_bytes", 4092, 3, FT_OK, 3, false},
                      WordReadCase{"write_refused", 0, 4, FT_IO_ERROR, 1, true},
                      WordReadCase{"address_not_a_word", 2, 4, FT_OK, 0, false},
                      WordReadCase{"address_beyond_the_memory", 4096, 4, FT_OK, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct ToneCase {
  const char *name;
  bool exampleImage;
  float hz;
  float dbm;
  const char *frequencyFrame;
  const char *attenuatorFrame;
};

class Tone : public LinkTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(Tone, FrequencyThenPausesThenChosenAttenuatorCode) {
  const ToneCase &c = GetParam();
  OpenAndClearTranscript();
  if (c.exampleImage) {
    // Rows without the example image use the fresh link's zero image.
    link.calibrationImage = ExampleImage();
  }
  EXPECT_EQ(link.SetFreqAmplitude(c.hz, c.dbm), 0);
  EXPECT_EQ(
      driver.transcript,
      (Transcript{std::string("FT_Write(H, ") + c.frequencyFrame + ")", "pause 5 ms", "pause 25 ms",
                  std::string("FT_Write(H, ") + c.attenuatorFrame + ")", "pause 5 ms"}));
}

// The float 2450e6f holds 2449999872 Hz, so the frame carries 244999987 = 0x0E9A6733 steps, 13
// fewer than the exact 245000000 would. 10 MHz is 1000000 = 0x0F4240 steps. A NaN frequency gives
// 0 steps.
INSTANTIATE_TEST_SUITE_P(Choices, Tone,
                         ::testing::Values(ToneCase{"zero_image_gives_code_0", false, 10e6f, -20.0f,
                                                    "46 40 42 0F 00 C0", "41 00 C0"},
                                           ToneCase{"float_2450_MHz_gives_16", true, 2450e6f,
                                                    -20.0f, "46 33 67 9A 0E C0", "41 10 C0"},
                                           ToneCase{"tie_at_10_MHz_gives_4", true, 10e6f, 0.5f,
                                                    "46 40 42 0F 00 C0", "41 04 C0"},
                                           ToneCase{"nan_frequency_gives_0_steps_and_code_0", true,
                                                    kNaN, -20.0f, "46 00 00 00 00 C0", "41 00 C0"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A refused write changes neither the frames nor their order; only its own 5 ms pause is left out.
struct ToneFailureCase {
  const char *name;
  std::vector<FT_STATUS> writeResults;
  int result;
  Transcript transcript;
};

class ToneResult : public LinkTest, public ::testing::WithParamInterface<ToneFailureCase> {};

TEST_P(ToneResult, IsAFailureWhenEitherWriteFailedAndSendsBothFramesAlways) {
  const ToneFailureCase &c = GetParam();
  OpenAndClearTranscript();
  driver.writeResults.assign(c.writeResults.begin(), c.writeResults.end());
  // Either refused write makes the result 102, yet both frames are still sent and the 25 ms pause
  // between them stays in every case.
  EXPECT_EQ(link.SetFreqAmplitude(1e9f, 0.0f), c.result);
  EXPECT_EQ(driver.transcript, c.transcript);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ToneResult,
    ::testing::Values(ToneFailureCase{"both_go_out",
                                      {FT_OK, FT_OK},
                                      0,
                                      {"FT_Write(H, 46 00 E1 F5 05 C0)", "pause 5 ms",
                                       "pause 25 ms", "FT_Write(H, 41 00 C0)", "pause 5 ms"}},
                      ToneFailureCase{"frequency_refused",
                                      {FT_IO_ERROR, FT_OK},
                                      102,
                                      {"FT_Write(H, 46 00 E1 F5 05 C0)", "pause 25 ms",
                                       "FT_Write(H, 41 00 C0)", "pause 5 ms"}},
                      ToneFailureCase{"attenuator_refused",
                                      {FT_OK, FT_IO_ERROR},
                                      102,
                                      {"FT_Write(H, 46 00 E1 F5 05 C0)", "pause 5 ms",
                                       "pause 25 ms", "FT_Write(H, 41 00 C0)"}},
                      ToneFailureCase{"both_refused",
                                      {FT_IO_ERROR, FT_IO_ERROR},
                                      102,
                                      {"FT_Write(H, 46 00 E1 F5 05 C0)", "pause 25 ms",
                                       "FT_Write(H, 41 00 C0)"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkTest, SingleCommandsReportARefusedWrite) {
  OpenAndClearTranscript();
  driver.writeResults = {FT_IO_ERROR, FT_IO_ERROR};
  // Each single command reports kWriteFailed, and the transcript shows its pause left out.
  EXPECT_EQ(link.SetFrequency(1e9f), varnel::kWriteFailed);
  EXPECT_EQ(link.SetAttenuator(21.0f), varnel::kWriteFailed);
  EXPECT_EQ(driver.transcript,
            (Transcript{"FT_Write(H, 46 00 E1 F5 05 C0)", "FT_Write(H, 41 15 C0)"}));
}

// With real pauses: the gap between the two writes and the length of the whole call.
struct ToneTiming {
  const char *name;
  std::vector<FT_STATUS> writeResults;
  milliseconds gapAtLeast;
  milliseconds callAtLeast;
};

class ToneTimingTest : public ::testing::TestWithParam<ToneTiming> {};

TEST_P(ToneTimingTest, WritesAreSpacedByThePausesAtLeast) {
  const ToneTiming &c = GetParam();
  // A driver and link of its own instead of LinkTest, so the pauses here are real.
  ScriptedDriver driver;
  varnel::DeviceLink link(ScriptedDriver::Table());
  ASSERT_EQ(link.Open(), 0);
  driver.writeResults.assign(c.writeResults.begin(), c.writeResults.end());
  const auto start = std::chrono::steady_clock::now();
  link.SetFreqAmplitude(1e9f, 0.0f);
  const auto end = std::chrono::steady_clock::now();
  // writeTimes holds the start and end of each write, so the gap is measured from the end of the
  // first to the start of the second.
  ASSERT_EQ(driver.writeTimes.size(), 2u);
  // The gap is the 5 ms pause plus 25 ms when the first write succeeds, and 25 ms alone when it is
  // refused.
  EXPECT_GE(driver.writeTimes[1].start - driver.writeTimes[0].end, c.gapAtLeast);
  // The whole call takes at least 5 + 25 + 5 = 35 ms when both succeed, 30 when the first fails
  // and 25 when both fail.
  EXPECT_GE(end - start, c.callAtLeast);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ToneTimingTest,
    ::testing::Values(
        ToneTiming{"both_succeed", {FT_OK, FT_OK}, milliseconds(30), milliseconds(35)},
        ToneTiming{"first_fails", {FT_IO_ERROR, FT_OK}, milliseconds(25), milliseconds(30)},
        ToneTiming{"both_fail", {FT_IO_ERROR, FT_IO_ERROR}, milliseconds(25), milliseconds(25)}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The exact path of the server and the tool: the count goes out as given (no float on the way),
// and the code is chosen for count x 10 Hz and the level as a double.
struct ExactToneCase {
  const char *name;
  std::uint32_t steps;
  double dbm;
  const char *frequencyFrame;
  const char *attenuatorFrame;
};

class ExactTone : public LinkTest, public ::testing::WithParamInterface<ExactToneCase> {};

TEST_P(ExactTone, SendsTheCountAsGivenAndTheCodeForTheFractionalLevel) {
  const ExactToneCase &c = GetParam();
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  // SetExactTone takes a count of 10 Hz steps and the level as a double.
  EXPECT_EQ(link.SetExactTone(c.steps, c.dbm), 0);
  EXPECT_EQ(
      driver.transcript,
      (Transcript{std::string("FT_Write(H, ") + c.frequencyFrame + ")", "pause 5 ms", "pause 25 ms",
                  std::string("FT_Write(H, ") + c.attenuatorFrame + ")", "pause 5 ms"}));
  // sentFrequencySteps reports the count that went out unchanged.
  EXPECT_EQ(link.sentFrequencySteps(), c.steps);
}

// 240000001 is 0x0E4E1C01, sent as 01 1C 4E 0E; 441499999 is 0x1A50C15F.
INSTANTIATE_TEST_SUITE_P(
    Counts, ExactTone,
    ::testing::Values(
        // 2400.00001 MHz: a float would carry 2400000000 Hz.
        ExactToneCase{"one_step_above_2400_MHz", 240000001, 0.0, "46 01 1C 4E 0E C0", "41 00 C0"},
        // Predicted -3.955 dBm with code 0 and -1 dB per code: -19.4 lies nearer code 15.
        ExactToneCase{"fraction_below_the_half_way", 245000000, -19.4, "46 40 67 9A 0E C0",
                      "41 0F C0"},
        ExactToneCase{"fraction_above_the_half_way", 245000000, -19.6, "46 40 67 9A 0E C0",
                      "41 10 C0"},
        ExactToneCase{"last_count_below_4415_MHz", 441499999, -10.0, "46 5F C1 50 1A C0",
                      "41 00 C0"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkTest, SentToneKeepsWhatLastWentOutOfEachCommand) {
  OpenAndClearTranscript();
  link.LoadCalibration(ExampleImage());
  // Both are empty before any tone has gone out.
  EXPECT_FALSE(link.sentFrequencySteps().has_value());
  EXPECT_FALSE(link.sentCode().has_value());
  ASSERT_EQ(link.SetExactTone(245000000, -20.0), 0);
  driver.writeResults = {FT_OK, FT_IO_ERROR};
  // Here the frequency write succeeds and the attenuator write is refused.
  EXPECT_EQ(link.SetExactTone(100000, -3.0), varnel::kWriteFailed);
  // The count follows the frequency write that succeeded.
  EXPECT_EQ(link.sentFrequencySteps(), 100000u);
  EXPECT_EQ(link.sentCode(), 16) << "the refused attenuator command leaves the code before";
}

TEST_F(LinkTest, ExactToneIsRefusedUnsentWhileTheImageIsMissing) {
  OpenAndClearTranscript();
  driver.answers = [](std::size_t) { return std::vector<std::uint8_t>{}; };
  link.ReadCalData();
  driver.transcript.clear();
  // After a failed calibration read the exact path is refused too, with nothing sent.
  EXPECT_EQ(link.SetExactTone(1000, 0.0), varnel::kWriteFailed);
  EXPECT_TRUE(driver.transcript.empty());
}

}  // namespace
