// A chip that leaves the bus and comes back, on the emulated bus: a link object of the library
// (instrument_link.h), through our libftdi1 backend, marks the link lost at the
// write that found the chip gone, finds no chip of that serial while it is away, and reopens the
// returning chip by its serial number, whose instrument then takes a tone again. The link runs
// in a child process (it binds its driver once); the chip stays in the test process, which plugs
// it back in once the child has seen it gone.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "calibration_images.h"
#include "device_listing.h"
#include "emulated_bus.h"
#include "instrument_link.h"
#include "library_child.h"

namespace varnel::ftdi_usb {
namespace {

using ReconnectOverUsb = EmulatedBus;

// Empty means: the default driver beside the program.
const Environment kDefaultDriver = {{"VARNEL_D2XX", ""}};

constexpr int kLooksForTheReturn = 1500;  // 20 ms apart
constexpr std::uint32_t k100MHz = 10'000'000;
constexpr std::uint32_t k200MHz = 20'000'000;
constexpr std::uint32_t k300MHz = 30'000'000;

// What the child finds, one code per step; 0 when every step went as it should.
enum ChildStep {
  kOpened = 0,
  kNotOpened = 11,
  kFirstToneRefused,
  kToneAcceptedWhileGone,
  kNotMarkedLost,
  kReopenedWhileGone,
  kListedWhileGone,
  kNeverReopened,
  kOtherSerial,
  kToneRefusedAfterReopen,
};

// Runs in the child; writes one byte to `chipGone` once it has seen the chip away.
int LoseAndReopenTheLink(int chipGone) {
  InstrumentLink link;
  if (!link.OpenToSerial(kSerial)) return kNotOpened;
  const TestImage image = ExampleImage();
  link.LoadCalibration(image);
  if (link.SetTone(k100MHz, -10.0) != 0) return kFirstToneRefused;
  if (link.SetTone(k200MHz, -10.0) == 0) return kToneAcceptedWhileGone;
  if (!link.Lost()) return kNotMarkedLost;
  if (link.Reopen(kSerial) != FT_DEVICE_NOT_FOUND) return kReopenedWhileGone;
  if (DeviceListed(kSerial)) return kListedWhileGone;
  if (write(chipGone, "x", 1) != 1) return kNeverReopened;
  std::uint32_t reopened = FT_DEVICE_NOT_FOUND;
  for (int look = 0; look < kLooksForTheReturn && reopened != FT_OK; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reopened = link.Reopen(kSerial);
  }
  if (reopened != FT_OK) return kNeverReopened;
  if (link.Serial() != kSerial) return kOtherSerial;
  if (link.SetTone(k300MHz, -10.0) != 0 || link.Lost()) return kToneRefusedAfterReopen;
  return kOpened;
}

TEST_F(ReconnectOverUsb, TheLinkReopensTheReturningChipBySerialAndTonesGoOutAgain) {
  // The chip leaves the bus at the second tone's frequency frame.
  sim::SimSettings instrument = Pattern();
  instrument.fault = {.kind = sim::FaultKind::UnplugAfter, .count = 2};
  FtdiChip &chip = PlugChip(kSerial, instrument);

  int chipGone[2];
  ASSERT_EQ(pipe(chipGone), 0);
  const ChildOutcome outcome = RunInChild(
      kDefaultDriver,
      [&] {
        close(chipGone[0]);
        return LoseAndReopenTheLink(chipGone[1]);
      },
      [&] {
        // With the child's end the only one left, a child that ends early ends the wait too.
        close(chipGone[1]);
        char seen = 0;
        if (read(chipGone[0], &seen, 1) == 1) testbed.Replug(chip);
      });
  close(chipGone[0]);
  EXPECT_EQ(outcome.exitCode, kOpened) << "see ChildStep\n" << outcome.errorOutput;

  // Only the tone after the reopen reached the chip since it was plugged in again, over a link
  // set up anew.
  const InstrumentState state = chip.Instrument();
  EXPECT_EQ(state.frequencyCount, k300MHz);
  EXPECT_EQ(state.framesTaken, 2u);
  EXPECT_EQ(chip.Settings().latencyMs, 2);
  EXPECT_NEAR(chip.Settings().baudRate, 25000, 25000 * 0.03);
}

}  // namespace
}  // namespace varnel::ftdi_usb
