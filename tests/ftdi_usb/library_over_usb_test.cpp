// libvarnel.so and the varnel tool with their default driver, our libftdi1 backend, on the
// emulated bus: the whole stack from the exported functions down to libusb's URBs, with the chip
// model and the virtual instrument at the far end. Each library case runs in a child process
// (the library binds its driver once, when it is loaded); the chip stays in the test process.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "calibration_images.h"
#include "driver_library.h"
#include "emulated_bus.h"
#include "hex_text.h"
#include "library_child.h"
#include "scoped_env.h"

extern char **environ;

namespace varnel::ftdi_usb {
namespace {

// Empty means: the default driver beside libvarnel.so.
const Environment kDefaultDriver = {{"VARNEL_D2XX", ""}};

using LibraryOverUsb = EmulatedBus;

sim::SimSettings WithMemory(const sim::CalibrationMemory &memory, sim::FaultMode fault = {}) {
  sim::SimSettings settings;
  settings.calibration = memory;
  settings.fault = fault;
  return settings;
}

// Runs `arguments` as a program with this process's environment. \returns its exit status, or -1.
int RunProgram(std::vector<std::string> arguments) {
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LibraryOverUsb, CalibrationReadFillsTheImageAndTonesGoOutAsTwoFrames) {
  const sim::CalibrationMemory image = ExampleImage();
  FtdiChip &chip = PlugChip(kSerial, WithMemory(image));
  const ChildOutcome outcome = RunWithLibrary(kDefaultDriver, [](const VarnelExports &varnel) {
    if (varnel.initialize() != 0) return 11;
    varnel.readCalData();
    if (varnel.setFreqAmplitude(2450e6f, -20.0f) != 0) return 12;
    if (varnel.setFreqAmplitude(10e6f, 0.5f) != 0) return 13;
    varnel.close();
    return 0;
  });
  ASSERT_EQ(outcome.exitCode, 0) << "11: open, 12-13: tones\n" << outcome.errorOutput;

  const std::vector<std::uint8_t> sent = chip.DataSent();
  EXPECT_TRUE(std::ranges::equal(sent, image)) << sent.size() << " answer bytes sent";
  const std::vector<std::vector<std::uint8_t>> transfers = chip.OutTransfers();
  ASSERT_EQ(transfers.size(), 1024u + 4u);
  for (std::uint16_t k = 0; k < 1024; ++k) {
    ASSERT_EQ(Hex(transfers[k]), Hex(ReadFrame(4 * k))) << "read command " << k;
  }
  // The codes come from the image read over USB: 16 at 2450 MHz, the tie 4/5 at 10 MHz.
  EXPECT_EQ(Hex(transfers[1024]), "46 33 67 9A 0E C0");
  EXPECT_EQ(Hex(transfers[1025]), "41 10 C0");
  EXPECT_EQ(Hex(transfers[1026]), "46 40 42 0F 00 C0");
  EXPECT_EQ(Hex(transfers[1027]), "41 04 C0");
  const InstrumentState instrument = chip.Instrument();
  EXPECT_EQ(instrument.frequencyCount, 1'000'000u);
  EXPECT_EQ(instrument.attenuatorCode, 4);
  EXPECT_EQ(instrument.malformedFrames, 0u);
}

TEST_F(LibraryOverUsb, UnpluggedMidSweepEveryLaterToneFailsAndNothingHangs) {
  // The chip leaves the bus when the eighth frame (the fourth tone's attenuator) is written.
  FtdiChip &chip = PlugChip(
      kSerial, WithMemory(PatternMemory(), {.kind = sim::FaultKind::UnplugAfter, .count = 7}));
  const ChildOutcome outcome = RunWithLibrary(kDefaultDriver, [](const VarnelExports &varnel) {
    if (varnel.initialize() != 0) return 100;
    int failedTones = 0;  // bit k: tone k failed
    for (int k = 0; k < 6; ++k) {
      if (varnel.setFreqAmplitude(100e6f * static_cast<float>(k + 1), -10.0f) != 0) {
        failedTones |= 1 << k;
      }
    }
    if (varnel.setFrequency(1e9f) != 102 || varnel.setAttenuator(3.0f) != 102) return 101;
    varnel.close();
    return failedTones;
  });
  EXPECT_EQ(outcome.exitCode, 0b111000) << "bits: the tones that failed; 100: open, 101: set "
                                           "calls after the unplug\n"
                                        << outcome.errorOutput;
  const InstrumentState instrument = chip.Instrument();
  EXPECT_EQ(instrument.framesTaken, 7u);
  EXPECT_EQ(instrument.frequencyCount, 40'000'000u) << "the fourth tone's frequency arrived";
  DWORD count = 99;
  EXPECT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 0u) << "the device left the testbed";
}

TEST_F(LibraryOverUsb, UnpluggedMidCalibrationReadStopsTheReadAndRefusesTones) {
  FtdiChip &chip = PlugChip(
      kSerial, WithMemory(PatternMemory(), {.kind = sim::FaultKind::UnplugAfter, .count = 100}));
  const ChildOutcome outcome = RunWithLibrary(kDefaultDriver, [](const VarnelExports &varnel) {
    if (varnel.initialize() != 0) return 11;
    varnel.readCalData();
    return varnel.setFreqAmplitude(1e9f, -10.0f) == 102 ? 0 : 12;
  });
  EXPECT_EQ(outcome.exitCode, 0) << "11: open, 12: a tone was accepted without an image\n"
                                 << outcome.errorOutput;
  EXPECT_EQ(chip.OutTransfers().size(), 100u) << "no command after the first failed write";
  EXPECT_EQ(chip.DataSent().size(), 400u);
}

TEST_F(LibraryOverUsb, ToolSavesTheImageReadOverUsbByteForByte) {
  const sim::CalibrationMemory memory = PatternMemory();
  PlugChip(kSerial, WithMemory(memory));
  const std::string saved = ScratchPath("image.bin");
  const ScopedEnv defaultDriver("VARNEL_D2XX", nullptr);
  ASSERT_EQ(RunProgram({VARNEL_TOOL_PATH, "cal", "save", saved}), 0);
  const std::vector<std::uint8_t> image = ReadFileBytes(saved);
  std::filesystem::remove(saved);
  ASSERT_EQ(image.size(), memory.size());
  const auto mismatch = std::ranges::mismatch(image, memory);
  EXPECT_EQ(mismatch.in1, image.end())
      << "first difference at byte " << (mismatch.in1 - image.begin());
}

}  // namespace
}  // namespace varnel::ftdi_usb
