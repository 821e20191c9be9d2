// libvarnel.so driving the virtual instrument, checked through the instrument's frame log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "example_image.h"
#include "library_child.h"

namespace {

/// One line of the instrument's log: when a frame arrived, its bytes, what it meant.
struct LoggedFrame {
  // Arrival time as read from the log's first field; differences between frames are compared with
  // the pauses.
  long long microseconds;
  std::string bytes;
  std::string decoded;
};

class VirtualInstrument : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder holding the example image. The instrument reads its
  // calibration memory from that file and writes its log beside it.
  void SetUp() override {
    char pattern[] = "/tmp/varnel_devicelib_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "calibration.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(ExampleImage().data()), varnel::kCalibrationImageSize);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Loads the virtual instrument as the driver and points it at this test's calibration file and
  // log.
  Environment InstrumentEnvironment() const {
    return {{"VARNEL_D2XX", VARNEL_SIM_PATH},
            {"VARNEL_SIM_CALIBRATION", (folder_ / "calibration.bin").string()},
            {"VARNEL_SIM_LOG", (folder_ / "frames.log").string()}};
  }

  // Each log line is read as a number, one separator character skipped, the bytes up to a tab,
  // then the rest as the decoded text.
  std::vector<LoggedFrame> Log() const {
    std::vector<LoggedFrame> frames;
    std::ifstream file(folder_ / "frames.log");
    for (std::string line; std::getline(file, line);) {
      std::istringstream fields(line);
      LoggedFrame frame{};
      fields >> frame.microseconds;
      fields.ignore(1);
      std::getline(fields, frame.bytes, '\t');
      std::getline(fields, frame.decoded);
      frames.push_back(frame);
    }
    return frames;
  }

 private:
  std::filesystem::path folder_;
};

// ReadCalData makes the instrument serve its own image over the link, so the tones prove that the
// codes were taken from what was read.
TEST_F(VirtualInstrument, CalibrationReadThenTonesChosenFromTheInstrumentsOwnImage) {
  const ChildOutcome outcome = RunWithLibrary(InstrumentEnvironment(), [](const VarnelExports& varnel) {
    varnel.initialize();
    varnel.readCalData();
    varnel.setFreqAmplitude(2450e6f, -20.0f);
    varnel.setFreqAmplitude(10e6f, 0.5f);
    return 0;
  });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
  EXPECT_EQ(outcome.errorOutput, "");

  const std::vector<LoggedFrame> frames = Log();
  // 1024 reads of four bytes each cover the 4096-byte image; they are followed by two frames for
  // each of the two tones.
  ASSERT_EQ(frames.size(), 1024u + 4u);
  for (std::size_t k = 0; k < 1024; ++k) {
    ASSERT_EQ(frames[k].decoded, "READ " + std::to_string(4 * k)) << "frame " << k;
    if (k > 0) {
      // Consecutive reads are at least 5 ms apart.
      EXPECT_GE(frames[k].microseconds - frames[k - 1].microseconds, 5000) << "frame " << k;
    }
  }
  // Read 112 asks for address 4 × 112 = 448 = 0x01C0; its low byte C0 is END, so it goes out
  // escaped as DB DC.
  EXPECT_EQ(frames[112].bytes, "45 FF 01 DB DC 01 C0") << "address 448 escaped";
  // The codes come from the image read over the link: 16 at 2450 MHz, the tie 4/5 at 10 MHz.
  EXPECT_EQ(frames[1024].bytes, "46 33 67 9A 0E C0");
  EXPECT_EQ(frames[1025].decoded, "ATTN 16");
  EXPECT_EQ(frames[1026].bytes, "46 40 42 0F 00 C0");
  EXPECT_EQ(frames[1027].decoded, "ATTN 4");
  // At least 30 ms between the frequency frame and its attenuator frame, matching the 5 ms and 25
  // ms pauses, then at least 5 ms before the next tone.
  EXPECT_GE(frames[1025].microseconds - frames[1024].microseconds, 30000);
  EXPECT_GE(frames[1026].microseconds - frames[1025].microseconds, 5000);
}

// Each thread sends eight tones at its own frequency through the one instrument.
TEST_F(VirtualInstrument, TonesFromTwoThreadsNeverInterleave) {
  constexpr int kTonesPerThread = 8;
  const ChildOutcome outcome = RunWithLibrary(InstrumentEnvironment(), [](const VarnelExports& varnel) {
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
  // Two threads, eight tones each, two frames per tone.
  ASSERT_EQ(frames.size(), 4u * kTonesPerThread);
  // Every pair of frames must be a FREQ followed by an ATTN. A frame from the other thread landing
  // inside a tone would break the pairing.
  for (std::size_t k = 0; k < frames.size(); k += 2) {
    EXPECT_EQ(frames[k].decoded.rfind("FREQ ", 0), 0u) << "frame " << k << ": " << frames[k].decoded;
    EXPECT_EQ(frames[k + 1].decoded.rfind("ATTN ", 0), 0u) << "frame " << k + 1 << ": " << frames[k + 1].decoded;
  }
}

}  // namespace
