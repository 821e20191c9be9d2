// The tool's --correction file, of any bytes. It is read or refused with a CommandError that
// names the file and, for a wrong line, "line N of"; nothing else escapes. A table read has a
// point per frequency, as many dB as frequencies, frequencies strictly rising within the
// calibrated range, each dB within the most a flatness point may add or take away; written out
// as 'MHZ;DB' lines it reads back as the same table.
#include "correction_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "errors.h"
#include "fuzz_check.h"
#include "level_correction.h"
#include "number_arguments.h"
#include "text_format.h"

namespace {

constexpr const char *kName = "flat.txt";

/// The table as a person would write it. A frequency goes out half a Hz above its whole Hz, so
/// that reading MHz as a product with 1e6 truncated lands on that Hz, however the product rounds.
std::string TableText(const varnel::cli::CorrectionTable &table) {
  std::string text = "# written back\n";
  for (std::size_t i = 0; i < table.hz.size(); ++i) {
    std::array<char, 512> db{};
    const auto written =
        std::to_chars(db.data(), db.data() + db.size(), table.db[i], std::chars_format::fixed);
    text += sweeplib::Format("%.7f", (table.hz[i] + 0.5) / 1e6) + " ; " +
            std::string(db.data(), written.ptr) + "\n";
  }
  return text;
}

void CheckTable(const varnel::cli::CorrectionTable &table) {
  FUZZ_CHECK(!table.hz.empty());
  FUZZ_CHECK(table.hz.size() == table.db.size());
  for (std::size_t i = 0; i < table.hz.size(); ++i) {
    FUZZ_CHECK(table.hz[i] == std::trunc(table.hz[i]));
    FUZZ_CHECK(varnel::cli::FrequencyCovered(static_cast<std::int64_t>(table.hz[i])));
    FUZZ_CHECK(i == 0 || table.hz[i - 1] < table.hz[i]);
    FUZZ_CHECK(std::isfinite(table.db[i]) && std::fabs(table.db[i]) <= sweeplib::kMostFlatnessDb);
  }
  const sweeplib::LevelCorrection correction = table.Correction();
  FUZZ_CHECK(correction.flatnessOn && correction.flatnessHz.size() == table.hz.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::istringstream lines(std::string(reinterpret_cast<const char *>(data), size));
  varnel::cli::CorrectionTable table;
  try {
    table = varnel::cli::ReadCorrectionLines(lines, kName);
  } catch (const varnel::cli::CommandError &error) {
    const std::string_view message = error.what();
    FUZZ_CHECK(message.find(kName) != std::string_view::npos);
    FUZZ_CHECK(message.starts_with("line ") ||
               message.find("holds no correction") != std::string_view::npos);
    return 0;
  }
  CheckTable(table);
  std::istringstream written(TableText(table));
  const varnel::cli::CorrectionTable again = varnel::cli::ReadCorrectionLines(written, kName);
  FUZZ_CHECK(again.hz == table.hz && again.db == table.db);
  return 0;
}
