// Wall-clock length of the paced calls through libvarnel.so and the virtual instrument: the
// calibration read (floor 1024 x 5 ms = 5.12 s) and one tone (floor 35 ms). Run without
// arguments; VARNEL_D2XX may name another driver.
//
// Built as bench_devicelib_link_usb (VARNEL_EMULATED_USB), the driver is our libftdi1 backend and
// the instrument sits behind an FT232R-class chip emulated on a umockdev testbed in this process,
// so the figures include libftdi1, libusb and the USB round trips (umockdev's ioctl emulation
// included). Run it under umockdev-wrapper.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "varnel.h"

#ifdef VARNEL_EMULATED_USB
#include "usb_testbed.h"
#endif

namespace {

decltype(&VARNEL_ReadCalData) readCalData = nullptr;
decltype(&VARNEL_Close) closeLink = nullptr;
decltype(&VARNEL_SetFreqAmplitude) setFreqAmplitude = nullptr;
bool instrumentPresent = false;

void BM_ReadCalData(benchmark::State &state) {
  if (!instrumentPresent) {
    state.SkipWithError("the virtual instrument " VARNEL_SIM_PATH " is not built");
  }
  for (auto _ : state) {
    readCalData();
  }
}
BENCHMARK(BM_ReadCalData)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SetFreqAmplitude(benchmark::State &state) {
  if (!instrumentPresent) {
    state.SkipWithError("the virtual instrument " VARNEL_SIM_PATH " is not built");
  }
  float hz = 10e6f;
  for (auto _ : state) {
    setFreqAmplitude(hz, -20.0f);
    hz = hz < 4.4e9f ? hz * 1.5f : 10e6f;
  }
}
BENCHMARK(BM_SetFreqAmplitude)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef VARNEL_EMULATED_USB
/// Plugs an emulated chip into a testbed that lasts until the process ends, and makes our
/// libftdi1 backend the driver. \returns false, saying why, without libumockdev-preload.so.
bool PlugEmulatedChip() {
  static varnel::ftdi_usb::UsbTestbed testbed;
  if (!varnel::ftdi_usb::UsbTestbed::PreloadActive()) {
    std::fprintf(stderr, "run this under umockdev-wrapper: libusb would see the real bus\n");
    return false;
  }
  testbed.Plug({.serial = "VRN00001", .description = "Varnel RF source"});
  setenv("VARNEL_D2XX", VARNEL_FTDI_PATH, 1);
  return true;
}
#endif

/// Loads libvarnel.so with the virtual instrument as its driver and opens the link.
bool LoadLibrary() {
#ifdef VARNEL_EMULATED_USB
  if (!PlugEmulatedChip()) return false;
#endif
  setenv("VARNEL_D2XX", VARNEL_SIM_PATH, 0);  // the library reads it when it is loaded
  instrumentPresent = std::filesystem::exists(std::getenv("VARNEL_D2XX"));
  void *library = dlopen(VARNEL_LIBRARY_PATH, RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", VARNEL_LIBRARY_PATH, dlerror());
    return false;
  }
  auto initialize =
      reinterpret_cast<decltype(&VARNEL_Initialize)>(dlsym(library, "VARNEL_Initialize"));
  readCalData = reinterpret_cast<decltype(readCalData)>(dlsym(library, "VARNEL_ReadCalData"));
  closeLink = reinterpret_cast<decltype(closeLink)>(dlsym(library, "VARNEL_Close"));
  setFreqAmplitude =
      reinterpret_cast<decltype(setFreqAmplitude)>(dlsym(library, "VARNEL_SetFreqAmplitude"));
  if (initialize == nullptr || readCalData == nullptr || setFreqAmplitude == nullptr ||
      closeLink == nullptr) {
    return false;
  }
  initialize();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (!LoadLibrary()) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  closeLink();  // while the driver's device is still there
  return 0;
}
