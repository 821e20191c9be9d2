// Per-call cost of the attenuator choice and of frame encoding, with the number of heap
// allocations per call (which must be 0).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "calibration.h"
#include "frame.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Counts every allocation of the program. (GCC takes the free() in the replaced delete for a
// mismatch with the replaced new, which it is not.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

/// A plausible image: levels near 0 dBm falling with frequency, sections near -1 ... -16 dB.
std::array<std::uint8_t, varnel::kCalibrationImageSize> PlausibleImage() {
  std::array<std::uint8_t, varnel::kCalibrationImageSize> image{};
  auto put = [&](const varnel::CalibrationTable &table, std::size_t k, int hundredths) {
    varnel::StoreEntry(image, varnel::EntryOffset(table, k), static_cast<std::int16_t>(hundredths));
  };
  const varnel::CalibrationLayout &layout = varnel::InstrumentInUse().calibration;
  for (const auto &band : layout.levelBands) {
    for (std::size_t k = 0; k < band.levels.entries; ++k) {
      put(band.levels, k, 500 - static_cast<int>(k) * 3);
    }
  }
  for (std::size_t section = 0; section < layout.sectionTables.size(); ++section) {
    const auto &table = layout.sectionTables[section];
    for (std::size_t k = 0; k < table.entries; ++k) {
      put(table, k, -(100 << section) - static_cast<int>(k % 7));
    }
  }
  return image;
}

void ReportAllocations(benchmark::State &state, long before) {
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_SelectAttenuatorCode(benchmark::State &state) {
  const auto image = PlausibleImage();
  double hz = 1e6;
  double dbm = -40.0;
  const long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnel::SelectAttenuatorCode(image, hz, dbm));
    hz = hz < 4.4e9 ? hz * 1.37 : 1e6;  // walk through all bands
    dbm = dbm < 10.0 ? dbm + 0.7 : -40.0;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_SelectAttenuatorCode);

void BM_EncodeFrame(benchmark::State &state) {
  std::array<std::uint8_t, 5> command{0x45, 0xFF, 0x01, 0xC0, 0x0D};
  std::array<std::uint8_t, varnel::kFrameBufferSize> frame{};
  const long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnel::EncodeFrame(command, frame));
    benchmark::DoNotOptimize(frame);
    command[4] = static_cast<std::uint8_t>(command[4] + 0x1B);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_EncodeFrame);

}  // namespace
