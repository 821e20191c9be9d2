// Loading a sweep list file of a million lines: time per load, and the heap it holds per entry.
// Also the cost of the conversions a sweep tick makes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sweep_list.h"
#include "text_conversion.h"

namespace {

constexpr int kLines = 1000000;

// A file like a user's: frequencies with decimals, whole levels, a header, CR LF line ends.
class MillionLineFile {
 public:
  MillionLineFile()
      : path_(std::filesystem::temp_directory_path() /
              ("quorvel_bench_sweep_list_" + std::to_string(::getpid()) + ".csv")) {
    std::ofstream out(path_, std::ios::binary);
    out << "Frequency MHz;Level dBm\r\n";
    char line[64];
    for (int i = 0; i < kLines; ++i) {
      const int length =
          std::snprintf(line, sizeof line, "%d.%03d;%d\r\n", 100 + i / 1000, i % 1000, -(i % 60));
      out.write(line, length);
    }
  }
  ~MillionLineFile() { std::filesystem::remove(path_); }

  std::string Path() const { return path_.string(); }
  double Megabytes() const { return std::filesystem::file_size(path_) / 1e6; }

 private:
  std::filesystem::path path_;
};

// Heap in use, blocks the allocator maps on their own (the list's array) included.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

const MillionLineFile &File() {
  static const MillionLineFile file;
  return file;
}

void BM_LoadMillionLineSweepList(benchmark::State &state) {
  const std::string path = File().Path();
  size_t heldBytes = 0;
  size_t entries = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    sweeplib::SweepListLoad load = sweeplib::LoadSweepListFile(path);
    heldBytes = HeapInUse() - before;
    entries = load.entries.size();
    if (load.error != sweeplib::SweepListError::kNone) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(load);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["heap_bytes_per_entry"] = static_cast<double>(heldBytes) / entries;
  state.counters["file_MB"] = File().Megabytes();
}
BENCHMARK(BM_LoadMillionLineSweepList)->Unit(benchmark::kMillisecond);

void BM_FrequencyTextToHz(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(sweeplib::FrequencyTextToHz("1234,567890"));
}
BENCHMARK(BM_FrequencyTextToHz);

void BM_FormatFrequencyMhz(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(sweeplib::FormatFrequencyMhz(1234567890));
}
BENCHMARK(BM_FormatFrequencyMhz);

}  // namespace

BENCHMARK_MAIN();
