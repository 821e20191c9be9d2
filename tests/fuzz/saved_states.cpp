// The server's saved-states file, of any bytes, as `varnel serve` reads it at its start: "[slot
// n]" sections of "key = value" lines. Every slot recalls a state, or says it holds none (-221)
// or is damaged (-250); nothing escapes. A state recalled, and one the whole input reads as, is
// one the commands could have set: every number within the range its command takes (on its
// 10 Hz grid where it has one), the flatness table as many corrections as
// frequencies, the frequencies strictly ascending; written as text it reads back the same. A
// *SAV writes the file so that every other slot recalls as before (a damaged one stays refused).
#include "saved_states.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "device_values.h"
#include "fuzz_check.h"
#include "level_correction.h"
#include "saved_state.h"

namespace {

using varnel::serve::SavedState;
using varnel::serve::SavedStates;

// The most POW:OFFS takes, either way.
constexpr double kMostOffsetDb = 200.0;

std::filesystem::path &Folder() {
  static std::filesystem::path folder;
  return folder;
}

bool Within(double value, const scpi::Range &range) {
  if (!(value >= range.min && value <= range.max)) return false;
  // A grid of whole units (10 Hz, 1 dB) holds exactly; finer ones are left to the reader.
  return range.resolution < 1.0 || std::fmod(value, range.resolution) == 0.0;
}

bool AllWithin(const std::vector<double> &values, const scpi::Range &range) {
  for (const double value : values) {
    if (!Within(value, range)) return false;
  }
  return true;
}

void CheckFlatness(const varnel::serve::Settings &s) {
  FUZZ_CHECK(s.flatnessHz.size() == s.flatnessDb.size());
  for (std::size_t i = 0; i < s.flatnessHz.size(); ++i) {
    FUZZ_CHECK(i == 0 || s.flatnessHz[i - 1] < s.flatnessHz[i]);
    FUZZ_CHECK(s.flatnessHz[i] >= varnel::serve::kFrequencyRange.min &&
               s.flatnessHz[i] <= varnel::serve::kFrequencyRange.max);
    FUZZ_CHECK(std::fabs(s.flatnessDb[i]) <= sweeplib::kMostFlatnessDb);
  }
}

void CheckState(const SavedState &state) {
  using namespace varnel::serve;
  const Settings &s = state;
  FUZZ_CHECK(Within(s.frequencyHz, kFrequencyRange));
  FUZZ_CHECK(Within(s.levelDbm, kLevelRange));
  FUZZ_CHECK(Within(s.startHz, kFrequencyRange) && Within(s.stopHz, kFrequencyRange));
  FUZZ_CHECK(Within(s.stepHz, kFrequencyStepRange));
  FUZZ_CHECK(Within(s.startDbm, kLevelRange) && Within(s.stopDbm, kLevelRange));
  FUZZ_CHECK(Within(s.stepDb, kLevelStepRange));
  FUZZ_CHECK(Within(s.dwellS, kDwellRange));
  FUZZ_CHECK(AllWithin(s.listHz, kFrequencyRange));
  FUZZ_CHECK(AllWithin(s.listDbm, kLevelRange));
  FUZZ_CHECK(AllWithin(s.listDwellS, kDwellRange));
  FUZZ_CHECK(std::fabs(s.levelOffsetDb) <= kMostOffsetDb);
  FUZZ_CHECK(s.listCount >= 1 &&
             (std::isinf(s.listCount) || s.listCount == std::trunc(s.listCount)));
  CheckFlatness(s);
  const auto again = ReadStateText(StateText(state));
  FUZZ_CHECK(std::holds_alternative<SavedState>(again) && std::get<SavedState>(again) == state);
}

/// The state a slot recalls; none when it is refused, as empty (-221) or damaged (-250).
std::optional<SavedState> RecallOf(const SavedStates &states, std::size_t slot) {
  auto recalled = states.Recall(slot);
  if (const auto *state = std::get_if<SavedState>(&recalled)) return *state;
  const scpi::Result &refusal = std::get<scpi::Result>(recalled);
  FUZZ_CHECK(refusal.error == scpi::Error::kMassStorage ||
             refusal.error == scpi::Error::kSettingsConflict);
  FUZZ_CHECK(!refusal.detail.empty());
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // In memory where there is a tmpfs: every input is written and read back.
  const char *base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string folder = std::string(base) + "/varnel-fuzz-states-XXXXXX";
  FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
  Folder() = folder;
  std::atexit([] { std::filesystem::remove_all(Folder()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto whole = varnel::serve::ReadStateText(text);
  if (const auto *state = std::get_if<SavedState>(&whole)) CheckState(*state);

  const std::filesystem::path path = Folder() / "saved-states.txt";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
  SavedStates read(path);
  std::vector<std::optional<SavedState>> before;
  for (std::size_t slot = 0; slot < SavedStates::kSlots; ++slot) {
    before.push_back(RecallOf(read, slot));
    if (before.back()) CheckState(*before.back());
  }
  const SavedState saved = varnel::serve::DefaultSettings();
  FUZZ_CHECK(read.Save(0, saved).error == scpi::Error::kNone);
  const SavedStates reread(path);
  FUZZ_CHECK(RecallOf(reread, 0) == saved);
  for (std::size_t slot = 1; slot < SavedStates::kSlots; ++slot) {
    FUZZ_CHECK(RecallOf(reread, slot) == before[slot]);
  }
  return 0;
}
