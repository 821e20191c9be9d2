// Two link objects in one process, each to its own virtual instrument (VARNEL_SIM_SERIAL=A,B), as
// one server drives every instrument of a PC: each opens its own serial, keeps its own image,
// tones and lost mark, and two threads may drive the two at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "calibration_images.h"
#include "device_listing.h"
#include "frame_log_reader.h"
#include "instrument_link.h"
#include "scoped_env.h"

namespace {

using varnel::InstrumentLink;

constexpr std::uint32_t k100MHz = 10'000'000;
constexpr std::uint32_t k200MHz = 20'000'000;
constexpr std::uint32_t k300MHz = 30'000'000;

// How long a test waits at most for an unplugged instrument to come back, in looks 20 ms apart.
constexpr int kLooksForTheReturn = 250;

TestImage ZeroImage() { return TestImage{}; }

// The frames of one instrument's log, decoded ("FREQ 10000000 100000000 Hz", "ATTN 20").
std::vector<std::string> Decoded(const std::vector<LoggedFrame> &frames) {
  std::vector<std::string> decoded;
  for (const LoggedFrame &frame : frames) decoded.push_back(frame.decoded);
  return decoded;
}

std::string FrequencyFrame(std::uint32_t tenHzSteps) {
  return "FREQ " + std::to_string(tenHzSteps) + " " + std::to_string(tenHzSteps * 10ull) + " Hz";
}

std::string AttenuatorFrame(int code) { return "ATTN " + std::to_string(code); }

class TwoLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnel_links_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    log_ = std::make_unique<ScopedEnv>("VARNEL_SIM_LOG", (folder_ / "frames.log").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  /// Opens A and B, each to its serial, B first so that neither is simply device 0's link.
  void OpenBoth() {
    ASSERT_TRUE(b.OpenToSerial("B"));
    ASSERT_TRUE(a.OpenToSerial("A"));
    a.LoadCalibration(ExampleImage());
    b.LoadCalibration(ZeroImage());
  }

  std::vector<std::string> Log(const std::string &serial) const {
    return Decoded(ReadFrameLog((folder_ / ("frames." + serial + ".log")).string()));
  }

  // The bound driver is the virtual instruments' for the whole test program: it is bound once.
  ScopedEnv driver{"VARNEL_D2XX", VARNEL_SIM_PATH};
  ScopedEnv serials{"VARNEL_SIM_SERIAL", "A,B"};
  ScopedEnv fault{"VARNEL_SIM_FAULT", nullptr};
  ScopedEnv faultOfA{"VARNEL_SIM_FAULT_A", nullptr};
  ScopedEnv faultOfB{"VARNEL_SIM_FAULT_B", nullptr};
  InstrumentLink a;
  InstrumentLink b;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ScopedEnv> log_;
};

TEST_F(TwoLinks, EachOpensItsOwnSerialAndItsTonesReachOnlyItsOwnInstrument) {
  OpenBoth();
  EXPECT_EQ(a.Serial(), "A");
  EXPECT_EQ(b.Serial(), "B");
  ASSERT_EQ(a.SetTone(k100MHz, -10.0), 0);
  ASSERT_EQ(b.SetTone(k200MHz, -10.0), 0);

  // Each chose its code from its own image: they differ there, so a shared image would show.
  const int codeOfA = varnel::SelectAttenuatorCode(ExampleImage(), k100MHz * 10.0, -10.0);
  const int codeOfB = varnel::SelectAttenuatorCode(ZeroImage(), k200MHz * 10.0, -10.0);
  ASSERT_NE(codeOfA, codeOfB);
  EXPECT_EQ(Log("A"), (std::vector{FrequencyFrame(k100MHz), AttenuatorFrame(codeOfA)}));
  EXPECT_EQ(Log("B"), (std::vector{FrequencyFrame(k200MHz), AttenuatorFrame(codeOfB)}));
  ASSERT_TRUE(a.LastTone().has_value());
  ASSERT_TRUE(b.LastTone().has_value());
  EXPECT_EQ(a.LastTone()->tenHzSteps, k100MHz);
  EXPECT_EQ(a.LastTone()->code, codeOfA);
  EXPECT_EQ(b.LastTone()->tenHzSteps, k200MHz);
  EXPECT_EQ(b.LastTone()->code, codeOfB);
  EXPECT_EQ(a.Image(), ExampleImage());
  EXPECT_EQ(b.Image(), ZeroImage());
}

TEST_F(TwoLinks, ALevelStepSendsTheAttenuatorAloneOnlyAtTheFrequencyOfItsOwnLink) {
  OpenBoth();
  ASSERT_EQ(a.SetTone(k100MHz, -10.0), 0);
  ASSERT_EQ(b.SetTone(k200MHz, -10.0), 0);
  // B's frequency is not A's: a step of A to it sends both commands.
  EXPECT_TRUE(a.StepTone(k200MHz, -10.0).frequencySent);
  EXPECT_FALSE(b.StepTone(k200MHz, -5.0).frequencySent);
}

TEST_F(TwoLinks, AnUnplugOfBMarksOnlyBLostAndBReopensToItsSerialOnceBack) {
  const ScopedEnv unplugB("VARNEL_SIM_FAULT_B", "unplug-after=2,replug-after-ms=300");
  OpenBoth();
  ASSERT_EQ(b.SetTone(k100MHz, -10.0), 0);
  EXPECT_NE(b.SetTone(k200MHz, -10.0), 0) << "the write after two frames fails";
  EXPECT_TRUE(b.Lost());
  EXPECT_FALSE(a.Lost());
  EXPECT_EQ(a.SetTone(k200MHz, -10.0), 0) << "A works on while B is away";

  EXPECT_FALSE(varnel::DeviceListed("B"));
  EXPECT_TRUE(varnel::DeviceListed("A"));
  // A lost link reopened as VARNEL_Initialize does looks for its own serial, not device 0 (A).
  EXPECT_EQ(b.Open(), -static_cast<int>(FT_DEVICE_NOT_FOUND));
  EXPECT_TRUE(b.Lost());
  EXPECT_EQ(b.Serial(), "B");

  std::uint32_t reopened = FT_DEVICE_NOT_FOUND;
  for (int look = 0; look < kLooksForTheReturn && reopened != FT_OK; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reopened = b.Reopen("B");
  }
  ASSERT_EQ(reopened, FT_OK) << "B never came back";
  EXPECT_EQ(b.Serial(), "B");
  EXPECT_FALSE(b.Lost());
  EXPECT_EQ(b.SetTone(k300MHz, -10.0), 0);
  EXPECT_EQ(b.Image(), ZeroImage()) << "a reopen keeps the image";

  const std::vector<std::string> logOfB = Log("B");
  ASSERT_GE(logOfB.size(), 2u);
  EXPECT_EQ(logOfB[logOfB.size() - 2], FrequencyFrame(k300MHz));
  const std::vector<std::string> logOfA = Log("A");
  ASSERT_EQ(logOfA.size(), 2u);
  EXPECT_EQ(logOfA[0], FrequencyFrame(k200MHz));
}

// Each thread drives its own link; A's also gives its device up and takes it again by serial
// number now and then, listing the devices while B's thread writes.
TEST_F(TwoLinks, TwoThreadsDriveAAndBAtOnce) {
  constexpr int kTones = 12;
  OpenBoth();
  int failuresOfA = 0, failuresOfB = 0;
  std::thread driveA([&] {
    for (int i = 0; i < kTones; ++i) {
      if (i % 4 == 3 && a.Reopen("A") != FT_OK) ++failuresOfA;
      if (a.SetTone(k100MHz + i, -10.0) != 0) ++failuresOfA;
    }
  });
  std::thread driveB([&] {
    for (int i = 0; i < kTones; ++i) {
      if (b.SetTone(k200MHz + i, -10.0) != 0) ++failuresOfB;
    }
  });
  driveA.join();
  driveB.join();
  EXPECT_EQ(failuresOfA, 0);
  EXPECT_EQ(failuresOfB, 0);

  const std::vector<std::string> logOfA = Log("A"), logOfB = Log("B");
  ASSERT_EQ(logOfA.size(), 2u * kTones);
  ASSERT_EQ(logOfB.size(), 2u * kTones);
  for (std::uint32_t i = 0; i < kTones; ++i) {
    EXPECT_EQ(logOfA[2 * i], FrequencyFrame(k100MHz + i)) << "tone " << i << " of A";
    EXPECT_EQ(logOfB[2 * i], FrequencyFrame(k200MHz + i)) << "tone " << i << " of B";
  }
  EXPECT_EQ(a.Serial(), "A");
}

}  // namespace
