// Open... of a large sweep list file, as the window does it: the file read into a fresh list that
// then replaces the window's list (the old one freed). Time per load and the heap the window's
// list holds per entry, for two sizes to show that memory grows linearly with the file.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "profile_store.h"
#include "quorvel_dlg.h"

namespace {

namespace fs = std::filesystem;

// LF lines with six-decimal frequencies, the way a sweep exported from another tool looks.
fs::path WriteList(int lines) {
  const fs::path path =
      fs::temp_directory_path() / ("quorvel_bench_window_list_" + std::to_string(::getpid()) + "_" +
                                   std::to_string(lines) + ".csv");
  std::ofstream out(path, std::ios::binary);
  out << "Frequency MHz;Level dBm\n";
  char line[48];
  for (int i = 0; i < lines; ++i)
    out.write(line, std::snprintf(line, sizeof line, "%d.%06d;-%d\n", 50 + i / 4000, i % 4000 * 250,
                                  i % 90));
  return path;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Window {
  RecordingInstrument instrument;
  RecordingMessageBoxes messages;
  platform::IniProfileStore profile;  // never opened: nothing is read or written
  CQuorvelDlg dlg{QuorvelServices{instrument, messages, profile}};
};

void BM_WindowLoadsSweepList(benchmark::State &state) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path path = WriteList(lines);
  const QString chosen = QString::fromStdString(path.string());
  Window window;
  const size_t empty = HeapInUse();
  bool loaded = window.dlg.LoadSweepList(chosen);
  const size_t held = HeapInUse() - empty;
  for (auto _ : state) loaded = loaded && window.dlg.LoadSweepList(chosen);
  if (!loaded || window.dlg.m_SweepList.size() != static_cast<size_t>(lines))
    state.SkipWithError("load failed");
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["heap_bytes_per_entry"] = static_cast<double>(held) / lines;
  state.counters["file_bytes_per_line"] = static_cast<double>(fs::file_size(path)) / lines;
  fs::remove(path);
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::RegisterBenchmark("BM_WindowLoadsSweepList", BM_WindowLoadsSweepList)
      ->Arg(250000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
