// libvarnel.so driving the virtual instrument, checked through the instrument's frame log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "calibration_images.h"
#include "frame_log_reader.h"
#include "library_child.h"

namespace {

// Each test gets a fresh temporary folder holding the example image as calibration.bin. The
// environment names the simulator as the driver and points it at that image and at frames.log,
// whose frames the tests check.
class VirtualInstrument : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnel_devicelib_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "calibration.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(ExampleImage().data()),
               varnel::kCalibrationImageSize);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // An empty fault leaves the instrument working, as the "none" case shows.
  Environment InstrumentEnvironment(const std::string &fault = "") const {
    return {{"VARNEL_D2XX", VARNEL_SIM_PATH},
            {"VARNEL_SIM_CALIBRATION", (folder_ / "calibration.bin").string()},
            {"VARNEL_SIM_LOG", (folder_ / "frames.log").string()},
            {"VARNEL_SIM_FAULT", fault}};
  }

  std::vector<LoggedFrame> Log() const { return ReadFrameLog((folder_ / "frames.log").string()); }

 private:
  std::filesystem::path folder_;
};

TEST_F(VirtualInstrument, CalibrationReadThenTonesChosenFromTheInstrumentsOwnImage) {
  const ChildOutcome outcome =
      RunWithLibrary(InstrumentEnvironment(), [](const VarnelExports &varnel) {
        varnel.initialize();
        varnel.readCalData();
        varnel.setFreqAmplitude(2450e6f, -20.0f);
        varnel.setFreqAmplitude(10e6f, 0.5f);
        return 0;
      });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
  EXPECT_EQ(outcome.errorOutput, "");

  const std::vector<LoggedFrame> frames = Log();
  // 1024 READ frames for the calibration, then one FREQ and one ATTN frame per tone.
  ASSERT_EQ(frames.size(), 1024u + 4u);
  for (std::size_t k = 0; k < 1024; ++k) {
    ASSERT_EQ(frames[k].decoded, "READ " + std::to_string(4 * k)) << "frame " << k;
    if (k > 0) {
      // Each read comes at least 5 ms after the one before, the pause that follows every command.
      EXPECT_GE(frames[k].microseconds - frames[k - 1].microseconds, 5000) << "frame " << k;
    }
  }
  // Read 112 asks for address 448, 0x1C0, whose C0 byte is sent as DB DC.
  EXPECT_EQ(frames[112].bytes, "45 FF 01 DB DC 01 C0") << "address 448 escaped";
  // The codes come from the image read over the link: 16 at 2450 MHz, the tie 4/5 at 10 MHz.
  EXPECT_EQ(frames[1024].bytes, "46 33 67 9A 0E C0");
  // From the image levels, 2450 MHz needs 16.5 dB to go from -3.50 to -20 dBm, and 10 MHz needs
  // 4.5 dB to go from 5.00 to 0.5 dBm. The test expects the lower code in both ties.
  EXPECT_EQ(frames[1025].decoded, "ATTN 16");
  EXPECT_EQ(frames[1026].bytes, "46 40 42 0F 00 C0");
  EXPECT_EQ(frames[1027].decoded, "ATTN 4");
  // At least 30 ms from a tone's FREQ frame to its ATTN frame, while the next FREQ needs only 5
  // ms.
  EXPECT_GE(frames[1025].microseconds - frames[1024].microseconds, 30000);
  EXPECT_GE(frames[1026].microseconds - frames[1025].microseconds, 5000);
}

TEST_F(VirtualInstrument, TonesFromTwoThreadsNeverInterleave) {
  constexpr int kTonesPerThread = 8;
  const ChildOutcome outcome =
      RunWithLibrary(InstrumentEnvironment(), [](const VarnelExports &varnel) {
        varnel.initialize();
        auto tones = [&](float hz) {
          for (int i = 0; i < kTonesPerThread; ++i) varnel.setFreqAmplitude(hz, -10.0f);
        };
        std::thread first(tones, 100e6f);
        std::thread second(tones, 200e6f);
        first.join();
        second.join();
        return 0;
      });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.errorOutput;

  const std::vector<LoggedFrame> frames = Log();
  // There is no calibration read here, so the log holds only tone frames: 2 threads, 8 tones each,
  // 2 frames per tone.
  ASSERT_EQ(frames.size(), 4u * kTonesPerThread);
  // FREQ at every even position and ATTN at every odd one means the other thread never split a
  // tone's pair.
  for (std::size_t k = 0; k < frames.size(); k += 2) {
    EXPECT_EQ(frames[k].decoded.rfind("FREQ ", 0), 0u)
        << "frame " << k << ": " << frames[k].decoded;
    EXPECT_EQ(frames[k + 1].decoded.rfind("ATTN ", 0), 0u)
        << "frame " << k + 1 << ": " << frames[k + 1].decoded;
  }
}

// Each export's result under one fault of the instrument, and the frames it still received.
struct FaultCase {
  const char *name;
  const char *fault;
  int toneAfterRead;       // VARNEL_SetFreqAmplitude right after VARNEL_ReadCalData
  int frequencyAlone;      // then VARNEL_SetFrequency
  int attenuatorAlone;     // then VARNEL_SetAttenuator
  std::size_t readFrames;  // READ frames in the log: the read stops at the first failure
  std::size_t frames;      // all frames in the log
};

class InstrumentFault : public VirtualInstrument,
                        public ::testing::WithParamInterface<FaultCase> {};

TEST_P(InstrumentFault, ResultsReportWhatReachedTheInstrument) {
  const FaultCase &c = GetParam();
  const ChildOutcome outcome =
      RunWithLibrary(InstrumentEnvironment(c.fault), [&](const VarnelExports &varnel) {
        // Codes 11 to 14 tell which step failed; 10 from RunWithLibrary means the library was not
        // loaded.
        if (varnel.initialize() != 0) return 11;
        varnel.readCalData();
        if (varnel.setFreqAmplitude(2450e6f, -20.0f) != c.toneAfterRead) return 12;
        if (varnel.setFrequency(100e6f) != c.frequencyAlone) return 13;
        if (varnel.setAttenuator(7.0f) != c.attenuatorAlone) return 14;
        return 0;
      });
  EXPECT_EQ(outcome.exitCode, 0) << "12: tone, 13: frequency, 14: attenuator result\n"
                                 << outcome.errorOutput;
  const std::vector<LoggedFrame> frames = Log();
  EXPECT_EQ(frames.size(), c.frames);
  const auto reads = std::count_if(frames.begin(), frames.end(), [](const LoggedFrame &frame) {
    return frame.decoded.rfind("READ ", 0) == 0;
  });
  EXPECT_EQ(static_cast<std::size_t>(reads), c.readFrames);
}

// unplug-after=N lets N frames through. With 20 the read stops, with 1025 the first tone loses its
// ATTN frame, and with 1027 the attenuator's frame is lost. After an incomplete calibration read
// the counts show the tone returning 102 with no frame sent, while frequency and attenuator alone
// still send theirs. Replies of 0 to 3 bytes count as failures.
INSTANTIATE_TEST_SUITE_P(
    Faults, InstrumentFault,
    ::testing::Values(
        FaultCase{"none", "", 0, 0, 0, 1024, 1028},
        FaultCase{"unplugged_during_the_read", "unplug-after=20", 102, 102, 102, 20, 20},
        FaultCase{"unplugged_between_the_tone_frames", "unplug-after=1025", 102, 102, 102, 1024,
                  1025},
        FaultCase{"unplugged_after_the_tone", "unplug-after=1027", 0, 0, 102, 1024, 1027},
        FaultCase{"no_answer", "no-answer", 102, 0, 0, 1, 3},
        FaultCase{"answers_stop_at_read_100", "no-answer-after=100", 102, 0, 0, 101, 103},
        FaultCase{"short_answer_0", "short-answer=0", 102, 0, 0, 1, 3},
        FaultCase{"short_answer_1", "short-answer=1", 102, 0, 0, 1, 3},
        FaultCase{"short_answer_2", "short-answer=2", 102, 0, 0, 1, 3},
        FaultCase{"short_answer_3", "short-answer=3", 102, 0, 0, 1, 3}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
