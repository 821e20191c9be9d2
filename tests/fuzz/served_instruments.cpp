// The file in which a server says what it holds, of any bytes, as `varnel devices` reads it: any
// process of the user may write into the runtime folder, so the reader must take whatever is
// there. The file is believed whole or not at all, nothing escapes; what is believed is entries a
// server could have written, which written again read back the same, and reading it from the
// folder gives what parsing its text gives.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "served_instruments_file.h"

namespace {

using varnel::serve::ServedEntry;

// Far above what a server writes; the reader refuses a larger file without reading it.
constexpr std::size_t kMostFileBytes = 64 * 1024;

std::filesystem::path &Folder() {
  static std::filesystem::path folder;
  return folder;
}

/// What the reader says this process holds; nothing when it lists no such server.
std::optional<std::vector<ServedEntry>> ReadOwnFile() {
  for (const varnel::serve::ServerHolding &holding : varnel::serve::ReadServedInstruments()) {
    if (holding.pid == getpid()) return holding.entries;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // In memory where there is a tmpfs: every input is written and read back.
  const char *base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string folder = std::string(base) + "/varnel-fuzz-served-XXXXXX";
  FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
  Folder() = folder;
  std::filesystem::create_directories(Folder() / "varnel");
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  unsetenv("RUNTIME_DIRECTORY");
  std::atexit([] { std::filesystem::remove_all(Folder()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto entries = varnel::serve::ParseServedInstruments(text);
  if (entries) {
    const auto again = varnel::serve::ServedInstrumentsText(*entries);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(varnel::serve::ParseServedInstruments(*again) == entries);
  }

  const auto path = Folder() / "varnel" / (std::to_string(getpid()) + ".served");
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
  FUZZ_CHECK(ReadOwnFile() == (size <= kMostFileBytes ? entries : std::nullopt));
  return 0;
}
