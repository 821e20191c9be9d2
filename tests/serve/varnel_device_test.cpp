// The instrument's command rows carried out through a session, without the network: each setting
// read back as it was stored, each query answered from its own state, and every row of the table
// among the cases, so that a row wired to another's setting, kind or handler shows.
#include "varnel_device.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "calibration_image_file.h"
#include "scpi/session.h"
#include "worker_completions.h"

namespace varnel::serve {
namespace {

/// Every tone goes out, and the instrument reports attenuator code 5 for it.
ToneOutcome ToneTaken(std::uint32_t tenHzSteps, double dbm) {
  return {true, PresentTone{tenHzSteps, 5, dbm}};
}

InstrumentFacts Facts() {
  return {"T1", "9.8", sweeplib::ReadImageFile(VARNEL_CALIBRATION_BIN), true};
}

/// One session on a device of its own, as one connection of the server has it.
class Bench {
 public:
  Bench() {
    device_.onToneDone = [this] { session_.OperationChanged(); };
  }

  /// The response message to `message` (answers joined by ';', then a newline), once every unit
  /// of it was carried out; empty when nothing was answered.
  std::string Ask(std::string_view message) {
    output_.clear();
    session_.Receive(std::string(message) + "\n");
    EXPECT_TRUE(completions_.RunUntil([this] { return !session_.Busy(); })) << message;
    return output_;
  }

 private:
  Completions completions_;
  InstrumentWorker worker_{
      [this](InstrumentWorker::Completion c) { completions_.Post(std::move(c)); }};
  // Its tones never fail, so the link is never lost and never reopened.
  VarnelDevice device_{Facts(), worker_, ToneTaken, {}};
  std::string output_;
  scpi::Session session_{VarnelDevice::Commands(), device_,
                         [this](std::string_view text) { output_.append(text); }};
};

struct RowCase {
  const char *message;  // every unit with its whole header, so that the rows it covers show
  const char *response;
};

const RowCase kRowCases[] = {
    {"*IDN?", "Orvanta,Varnel,T1,9.8\n"},
    {"*TST?", "0\n"},
    {"FREQ 123.456789 MHZ;:FREQ?;:TONE:CODE?", "123456790;5\n"},
    {"POW -12.5;:POW?;:TONE:LEV?", "-12.5;-12.5\n"},
    {"FREQ? DEF;:FREQ? MAX", "500000000;4414999990\n"},
    {"TONE:CODE?;:TONE:LEV?", "9.91E+37;9.91E+37\n"},  // no tone yet
    {"FREQ 1 MHZ;:FREQ:MODE SWE;*RST;:FREQ?;:FREQ:MODE?", "500000000;CW\n"},
    {"FREQ:MODE SWE;:FREQ:MODE?;:POW:MODE?", "SWE;CW\n"},
    {"POW:MODE LIST;:POW:MODE?;:FREQ:MODE?", "LIST;CW\n"},
    {"FREQ:STAR 123.45 MHZ;:FREQ:STAR?;:FREQ:STOP?", "123450000;500000000\n"},
    {"FREQ:STOP 2 GHZ;:FREQ:STOP?;:FREQ:STAR?", "2000000000;100000000\n"},
    {"FREQ:STEP 15;:FREQ:STEP?", "20\n"},
    {"POW:STAR -12.6;:POW:STAR?;:POW:STOP?", "-13;-10\n"},
    {"POW:STOP 4;:POW:STOP?;:POW:STAR?", "4;-30\n"},
    {"POW:STEP 2.4;:POW:STEP?", "2\n"},
    {"SWE:DWEL 25 MS;:SWE:DWEL?", "0.025\n"},
    {"SWE:POIN?;:POW:MODE SWE;:SWE:POIN?", "41;21\n"},
    {"LIST:FREQ 1 MHZ,2 MHZ;:LIST:FREQ?;:LIST:POIN?", "1000000,2000000;2\n"},
    {"LIST:POW -10,-20.5;:LIST:POW?;:LIST:POIN?", "-10,-20.5;0\n"},
    {"LIST:DWEL 1 MS,2 MS;:LIST:DWEL?", "0.001,0.002\n"},
    {"INIT:CONT?;:ABOR;:INIT:CONT OFF;:INIT:CONT?", "0;0\n"},
    {"FREQ:MODE LIST;:LIST:FREQ 100 MHZ;:SWE:DWEL 0;:INIT;*OPC?;:FREQ?", "1;100000000\n"},
    {"OUTP ON;:OUTP?", "1\n"},
    {"POW -10;:POW:OFFS 2.5;:POW:OFFS?;:POW?", "2.5;-7.5\n"},
    {"CORR:FLAT:PAIR 1 GHZ,2;:CORR:FLAT:PAIR 500 MHZ,1;:CORR:FLAT:PAIR 1 GHZ,3;:CORR:FLAT:POIN?",
     "2\n"},
    {"CORR:FLAT:PAIR 1 GHZ,2;:CORR:FLAT:PRES;:CORR:FLAT:POIN?", "0\n"},
    {"CORR?;:CORR ON;:CORR?", "0;1\n"},
};

TEST(DeviceRows, EachRowStoresAndAnswersItsOwnSetting) {
  for (const RowCase &c : kRowCases) {
    Bench bench;
    EXPECT_EQ(bench.Ask(c.message), c.response) << c.message;
    EXPECT_EQ(
        bench.Ask("SYST:ERR:COUN?"),
        std::string_view(c.response).find("9.91E+37") == std::string_view::npos ? "0\n" : "2\n")
        << c.message;
  }
}

// The instrument has no RF switch: the first OFF of a session says how it mutes, once.
TEST(DeviceRows, OutputOffIsNotedOncePerSession) {
  Bench bench;
  EXPECT_EQ(bench.Ask("OUTP OFF;:OUTP?;:OUTP ON;:OUTP OFF;:SYST:ERR:COUN?"), "0;1\n");
  const std::string note = bench.Ask("SYST:ERR?");
  EXPECT_TRUE(note.starts_with("-221,\"Settings conflict;OUTP OFF mutes by the attenuator's range"))
      << note;
  EXPECT_EQ(bench.Ask("OUTP ON;:OUTP OFF;:SYST:ERR:COUN?"), "0\n");
}

// A client cannot grow the table without end; a point at a frequency it has still replaces it.
TEST(DeviceRows, TheFlatnessTableStopsGrowingAtItsMostPoints) {
  Bench bench;
  constexpr int kMostPoints = 3201;
  for (int point = 0; point < kMostPoints; ++point) {
    ASSERT_EQ(bench.Ask("CORR:FLAT:PAIR " + std::to_string(point) + " KHZ,1"), "") << point;
  }
  EXPECT_EQ(bench.Ask("CORR:FLAT:PAIR 1 GHZ,1;:SYST:ERR?"),
            "-221,\"Settings conflict;the flatness table holds its most, 3201 points "
            "(CORR:FLAT:PRES clears it)\"\n");
  EXPECT_EQ(bench.Ask("CORR:FLAT:PAIR 5 KHZ,2;:SYST:ERR:COUN?;:CORR:FLAT:POIN?"), "0;3201\n");
}

TEST(DeviceRows, CalibrationDataIsTheImageAsADefiniteLengthBlock) {
  const sweeplib::ImageBytes image = sweeplib::ReadImageFile(VARNEL_CALIBRATION_BIN);
  Bench bench;
  EXPECT_EQ(bench.Ask("CAL:DATA?"), "#44096" + std::string(image.begin(), image.end()) + "\n");
}

// Rows whose case is a test of its own.
constexpr std::string_view kCoveredApart[] = {"CAL:DATA"};

/// The header of each unit of a message as written: "FREQ:STAR 1;:FREQ:STAR?" has FREQ:STAR twice.
std::set<std::string> HeadersOf(std::string_view message) {
  std::set<std::string> headers;
  while (!message.empty()) {
    std::string_view unit = message.substr(0, message.find(';'));
    message.remove_prefix(std::min(unit.size() + 1, message.size()));
    if (unit.starts_with(':')) unit.remove_prefix(1);
    unit = unit.substr(0, unit.find_first_of(" ?"));
    headers.emplace(unit);
  }
  return headers;
}

TEST(DeviceRows, EveryRowOfTheTableHasACase) {
  std::set<std::string> covered(std::begin(kCoveredApart), std::end(kCoveredApart));
  for (const RowCase &c : kRowCases) covered.merge(HeadersOf(c.message));
  for (const scpi::CommandRow &row : VarnelDevice::Commands().rows()) {
    EXPECT_TRUE(covered.contains(scpi::ShortHeader(row.pattern))) << row.pattern;
  }
}

}  // namespace
}  // namespace varnel::serve
