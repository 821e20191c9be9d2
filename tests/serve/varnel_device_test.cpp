// The instrument's command rows carried out through a session, without the network: each setting
// read back as it was stored, each query answered from its own state, and every row of the table
// among the cases, so that a row wired to another's setting, kind or handler shows.
#include "varnel_device.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  /// Its tones go out through `setter`; by default they never fail, so the link is never lost
  /// and never reopened.
  explicit Bench(ToneSetter setter = ToneTaken) : device_{Facts(), worker_, std::move(setter), {}} {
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
  VarnelDevice device_;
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
    {"*OPT?", "0\n"},
    // The tone and every kind of setting come back; *RST leaves the saved states alone.
    {"FREQ 123.45 MHZ;:POW -12.5;:FREQ:MODE SWE;:LIST:FREQ 1 MHZ;:SWE:DWEL 3 MS;*SAV 3;*RST;"
     "*RCL 3;:FREQ?;:POW?;:FREQ:MODE?;:LIST:FREQ?;:SWE:DWEL?",
     "123450000;-12.5;SWE;1000000;0.003\n"},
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

TEST(DeviceRows, CalibrationDataIsTheImageAsADefiniteLengthBlock) {
  const sweeplib::ImageBytes image = sweeplib::ReadImageFile(VARNEL_CALIBRATION_BIN);
  Bench bench;
  EXPECT_EQ(bench.Ask("CAL:DATA?"), "#44096" + std::string(image.begin(), image.end()) + "\n");
}

struct RefusalCase {
  const char *message;
  const char *error;  // what SYST:ERR? then answers
};

const RefusalCase kStateRefusals[] = {
    {"*RCL 4",
     "-221,\"Settings conflict;slot 4 holds no saved state (*SAV 4 saves the present one there)\""},
    {"*SAV 10", "-222,\"Data out of range;10 lies outside 0 to 9\""},
    {"*RCL -1", "-222,\"Data out of range;-1 lies outside 0 to 9\""},
    // Saving is no tone, and may go on beside a sweep; a recall would change its settings.
    {"FREQ:MODE LIST;:LIST:FREQ 100 MHZ,200 MHZ;:SWE:DWEL 1;:INIT;*SAV 1;*RCL 1;:ABOR",
     "-221,\"Settings conflict;a sweep is running; ABORt ends it\""},
};

TEST(DeviceRows, SavedStatesRefuseEmptySlotsSlotsBeyondNineAndRecallsDuringASweep) {
  for (const RefusalCase &c : kStateRefusals) {
    Bench bench;
    bench.Ask(c.message);
    EXPECT_EQ(bench.Ask("SYST:ERR?;:SYST:ERR?"), std::string(c.error) + ";0,\"No error\"\n")
        << c.message;
  }
}

/// The instrument reaches no level above `highest`: a tone asked above it gets `highest`.
ToneSetter ReachingUpTo(double highest) {
  return [highest](std::uint32_t tenHzSteps, double dbm) {
    return ToneOutcome{true, PresentTone{tenHzSteps, 5, std::min(dbm, highest)}};
  };
}

TEST(DeviceStatus, TheUnleveledBitIsSetWhileTheLevelIsMissedByMoreThanHalfADb) {
  const struct {
    const char *level;
    const char *condition;
  } cases[] = {{"-20.5", "0"}, {"-19.5", "0"}, {"-19.49", "8"}, {"-12", "8"}, {"-21", "0"}};
  Bench bench(ReachingUpTo(-20));
  for (const auto &c : cases) {
    EXPECT_EQ(bench.Ask(std::string("POW ") + c.level + ";:STAT:QUES:COND?"),
              std::string(c.condition) + "\n")
        << c.level;
  }
}

// The sweep's -221 warning and the bit follow the one rule: -20 and -21 are reached, -19 is not.
TEST(DeviceStatus, ASweepThatMissesItsLevelWarnsAndLeavesTheBitSet) {
  Bench bench(ReachingUpTo(-20));
  EXPECT_EQ(bench.Ask("POW:MODE SWE;:POW:STAR -21;:POW:STOP -19;:SWE:DWEL 0;:INIT;*OPC?;"
                      ":STAT:QUES:COND?;:SYST:ERR?;:SYST:ERR?"),
            "1;8;-221,\"Settings conflict;the sweep's level -19 dBm is not reached within 0.5 dB "
            "at 500000000 Hz: -20 dBm is the nearest (later misses of this sweep are not "
            "reported)\";0,\"No error\"\n");
}

TEST(DeviceStatus, TheUnleveledEventLatchesAndItsEnableGatesTheStatusByte) {
  Bench bench(ReachingUpTo(-20));
  EXPECT_EQ(bench.Ask("POW -15;*STB?"), "0\n") << "not enabled: no summary";
  EXPECT_EQ(bench.Ask("STAT:QUES:ENAB 8;*STB?"), "8\n");
  EXPECT_EQ(bench.Ask("POW -21;*STB?;:STAT:QUES:COND?"), "8;0\n") << "latched past its condition";
  EXPECT_EQ(bench.Ask("STAT:QUES?;:STAT:QUES?"), "8;0\n") << "read once, then cleared";
  EXPECT_EQ(bench.Ask("*STB?"), "0\n");
  EXPECT_EQ(bench.Ask("STAT:QUES:ENAB 512;:POW -15;*STB?"), "0\n") << "another bit enabled";
  EXPECT_EQ(bench.Ask("STAT:QUES:ENAB 8;*STB?"), "8\n");
  EXPECT_EQ(bench.Ask("*SRE 8;*STB?"), "72\n") << "the summary requests service";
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
