// varnel plan: its codes and predicted levels are the library's own choice for the tone as
// VARNEL_SetFreqAmplitude receives it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "calibration.h"
#include "sweep_list.h"
#include "tool_session.h"

namespace {

struct PlanRow {
  std::string mhz;
  int requestedDbm;
  int code;
  double predictedDbm;
  double errorDb;
  std::string reached;
};

std::vector<PlanRow> ParseCsv(const std::string &csv) {
  std::vector<PlanRow> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string entry, mhz, requested, code, predicted, error, reached;
    std::getline(fields, entry, ',');
    std::getline(fields, mhz, ',');
    std::getline(fields, requested, ',');
    std::getline(fields, code, ',');
    std::getline(fields, predicted, ',');
    std::getline(fields, error, ',');
    std::getline(fields, reached, ',');
    rows.push_back({mhz, std::stoi(requested), std::stoi(code), std::stod(predicted),
                    std::stod(error), reached});
  }
  return rows;
}

std::vector<std::uint8_t> InstrumentImage() {
  std::ifstream in(VARNEL_CALIBRATION_BIN, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(VarnelPlan, WorkedExampleCodesLevelsAndMisses) {
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const std::string list =
      session.WriteFile("list.csv", "MHz;dBm\n100;-5\n2450;-20\n10;-40\n10;20\n10;-3\n");
  const ToolRun run = session.Run({"plan", list, "--image", image});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "entry  frequency MHz  requested dBm  code  predicted dBm  error dB\n"
            "    1     100.000000             -5    14          -4.69     +0.31\n"
            // -19.955 dBm at 2450 MHz exactly (correction 0.455 dB), a hair below in binary.
            "    2    2450.000000            -20    16         -19.95     +0.05\n"
            "    3      10.000000            -40    31         -26.00    +14.00  not reached "
            "within 0.5 dB\n"
            "    4      10.000000             20     0           5.00    -15.00  not reached "
            "within 0.5 dB\n"
            "    5      10.000000             -3     8          -3.00     +0.00\n"
            "3 of 5 levels reached within 0.5 dB.\n");
  EXPECT_TRUE(session.Frames().empty()) << "plan sent frames";
}

TEST(VarnelPlan, SingleToneFromOptions) {
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const ToolRun run =
      session.Run({"plan", "--freq", "2450", "--level", "-20", "--csv", "--image", image});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "entry,frequency_mhz,requested_dbm,code,predicted_dbm,error_db,reached\n"
            "1,2450.000000,-20,16,-19.955000,0.045000,yes\n");
}

struct HeaderCase {
  const char *header;
  bool warned;  // the header reads as an entry
};

// Every list's first line is its header, whatever it holds; one that reads as an entry is most
// likely a list written without a header, so its first tone would be lost without a word.
TEST(VarnelPlan, AHeaderThatReadsAsAnEntryIsWarnedOf) {
  const std::vector<HeaderCase> cases = {
      {"Frequency MHz;Level dBm", false},
      {"100;-5", true},
      {"\xEF\xBB\xBF 250,5 ; -10 ;x", true},
      {"100", false},
      {"100;dBm", false},
      {"", false},
  };
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  for (const HeaderCase &c : cases) {
    const std::string list = session.WriteFile("list.csv", std::string(c.header) + "\n200;-5\n");
    const ToolRun run = session.Run({"plan", list, "--csv", "--image", image});
    SCOPED_TRACE(c.header);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("1,200.000000,-5,"), run.out.find('\n') + 1) << run.out;
    EXPECT_EQ(run.err, c.warned ? "varnel plan: warning: line 1 of " + list + " (" + c.header +
                                      ") reads as an entry but was taken as the header line; the "
                                      "list starts at line 2.\n"
                                : "");
  }
}

// Lines are of any length, as in the window: a long header, a long comment and a long tail after
// the end of the list are read past; a header that reads as an entry is warned of by its start.
TEST(VarnelPlan, LinesOfAnyLengthAreRead) {
  const std::string run(1 << 20, 'x');
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  for (const bool headerReadsAsEntry : {false, true}) {
    const std::string header = headerReadsAsEntry ? "100;-5;" : "Frequency MHz;Level dBm;";
    const std::string list =
        session.WriteFile("list.csv", header + run + "\n200;-5;" + run + "\n\n" + run);
    const ToolRun plan = session.Run({"plan", list, "--csv", "--image", image});
    SCOPED_TRACE(header);
    ASSERT_EQ(plan.status, 0) << plan.err.substr(0, 200);
    EXPECT_EQ(plan.out.find("1,200.000000,-5,"), plan.out.find('\n') + 1) << plan.out;
    if (!headerReadsAsEntry) {
      EXPECT_EQ(plan.err, "");
      continue;
    }
    EXPECT_TRUE(plan.err.starts_with("varnel plan: warning: line 1 of " + list + " (" + header))
        << plan.err.substr(0, 200);
    EXPECT_NE(plan.err.find("xxx...) reads as an entry"), std::string::npos);
    EXPECT_LT(plan.err.size(), 3 * sweeplib::kHeaderKept) << "the whole header was shown";
  }
}

// The README plays the shipped example list on the virtual instrument: every line is accepted
// and every level reached, so the example shows no warning.
TEST(VarnelPlan, TheExampleListIsReachedWithTheBuiltInCalibration) {
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", InstrumentImage());
  const ToolRun run = session.Run({"plan", VARNEL_EXAMPLE_LIST, "--image", image});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.ends_with("\n6 of 6 levels reached within 0.5 dB.\n")) << run.out;
}

// The instrument's realistic image, at the bands' edges and across levels: every row must be
// what the library's selection gives for the whole 10 Hz steps and the level it receives.
TEST(VarnelPlan, AgreesWithTheLibrarysSelectionAcrossBandsAndLevels) {
  const std::vector<std::string> frequencies = {
      "0",   "1.4999", "1.5", "19.99", "20",      "27.5", "28",   "32.5", "137.5",  "140",
      "275", "549.99", "550", "1100",  "2199.99", "2200", "2450", "4400", "4414.99"};
  const std::vector<int> levels = {15, 7, 0, -3, -12, -21, -30, -45};
  std::string list = "Frequency MHz;Level dBm\n";
  for (const std::string &mhz : frequencies) {
    for (const int dbm : levels) list += mhz + ";" + std::to_string(dbm) + "\n";
  }
  ToolSession session;
  const std::vector<std::uint8_t> bytes = InstrumentImage();
  ASSERT_EQ(bytes.size(), varnel::kCalibrationImageSize);
  const std::string image = session.WriteFile("image.bin", bytes);
  const ToolRun run =
      session.Run({"plan", session.WriteFile("list.csv", list), "--csv", "--image", image});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<PlanRow> rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), frequencies.size() * levels.size());

  const varnel::CalibrationImage calibration(bytes.data(), varnel::kCalibrationImageSize);
  std::set<int> codesSeen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PlanRow &row = rows[i];
    const double hz = static_cast<double>(std::llround(std::stod(row.mhz) * 1e6) / 10 * 10);
    const double dbm = levels[i % levels.size()];
    const int code = varnel::SelectAttenuatorCode(calibration, hz, dbm);
    const double predicted =
        varnel::BaseLevelDbm(calibration, hz) + varnel::SectionChangeDb(calibration, hz, code);
    SCOPED_TRACE(row.mhz + " MHz, " + std::to_string(row.requestedDbm) + " dBm");
    EXPECT_EQ(row.requestedDbm, levels[i % levels.size()]);
    EXPECT_EQ(row.code, code);
    EXPECT_NEAR(row.predictedDbm, predicted, 1e-6);
    EXPECT_NEAR(row.errorDb, predicted - dbm, 1e-6);
    EXPECT_EQ(row.reached, std::fabs(predicted - dbm) <= 0.5 ? "yes" : "no");
    codesSeen.insert(row.code);
  }
  EXPECT_GT(codesSeen.size(), 10u) << "the table exercises too few codes";
}

}  // namespace
