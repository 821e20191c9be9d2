// The instrument's command rows carried out through a session, without the network: each setting
// read back as it was stored, each query answered from its own state, and every row of the table
// among the cases, so that a row wired to another's setting, kind or handler shows.
#include "varnel_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

using SentTone = std::pair<std::uint32_t, double>;  // 10 Hz steps, dBm

/// The tones a device set, in order, as its worker thread set them, and its link checks.
class ToneLog {
 public:
  /// `busy` is how long each tone holds the worker (the link's pauses), so that tones handed over
  /// meanwhile queue behind it.
  ToneLog(std::chrono::milliseconds busy, ToneSetter outcome)
      : busy_(busy), outcome_(std::move(outcome)) {}

  ToneOutcome Set(std::uint32_t tenHzSteps, double dbm) {
    std::this_thread::sleep_for(busy_);
    const std::lock_guard lock(mutex_);
    tones_.emplace_back(tenHzSteps, dbm);
    return outcome_(tenHzSteps, dbm);
  }

  std::vector<SentTone> Tones() {
    const std::lock_guard lock(mutex_);
    return tones_;
  }

  /// A check the instrument answers unless told otherwise (never losing the link).
  LinkCheck Check() {
    const std::lock_guard lock(mutex_);
    checks_.push_back(tones_.size());
    return {answering_, false};
  }

  /// For each check, how many tones had been set before it.
  std::vector<std::size_t> Checks() {
    const std::lock_guard lock(mutex_);
    return checks_;
  }

  void StopAnswering() {
    const std::lock_guard lock(mutex_);
    answering_ = false;
  }

 private:
  std::chrono::milliseconds busy_;
  ToneSetter outcome_;
  std::mutex mutex_;
  std::vector<SentTone> tones_;
  std::vector<std::size_t> checks_;
  bool answering_ = true;
};

/// One session on a device of its own, as one connection of the server has it.
class Bench {
 public:
  /// Its tones go out as `outcome` says (by default they never fail, so the link is never lost
  /// and never reopened), each holding the worker for `toneTime`.
  explicit Bench(std::chrono::milliseconds toneTime = {}, ToneSetter outcome = ToneTaken)
      : tones_(toneTime, std::move(outcome)) {
    device_.onToneDone = [this] { session_.OperationChanged(); };
  }

  /// The tones set since the bench began, oldest first.
  std::vector<SentTone> Tones() { return tones_.Tones(); }
  /// For each link check made since the bench began, how many tones went out before it.
  std::vector<std::size_t> LinkChecks() { return tones_.Checks(); }
  /// From now on the instrument answers no link check (the link itself stays).
  void StopAnswering() { tones_.StopAnswering(); }

  /// The response message to `message` (answers joined by ';', then a newline), once every unit
  /// of it was carried out; empty when nothing was answered.
  std::string Ask(std::string_view message) {
    output_.clear();
    session_.Receive(std::string(message) + "\n");
    EXPECT_TRUE(completions_.RunUntil([this] { return !session_.Busy(); })) << message;
    return output_;
  }

 private:
  ToneLog tones_;
  Completions completions_;
  InstrumentWorker worker_{
      [this](InstrumentWorker::Completion c) { completions_.Post(std::move(c)); }};
  VarnelDevice device_{Facts(),
                       worker_,
                       [this](std::uint32_t steps, double dbm) { return tones_.Set(steps, dbm); },
                       {},
                       [this] { return tones_.Check(); }};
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
    {"FREQ 123.45 MHZ;:POW -12.5;:FREQ:MODE SWE;:LIST:FREQ 1 MHZ;:SWE:DWEL 40 MS;*SAV 3;*RST;"
     "*RCL 3;:FREQ?;:POW?;:FREQ:MODE?;:LIST:FREQ?;:SWE:DWEL?",
     "123450000;-12.5;SWE;1000000;0.04\n"},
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
    // Levels are taken as given, and a level step is in dB.
    {"POW:STAR -12.6;:POW:STAR?;:POW:STOP?", "-12.6;0\n"},
    {"POW:STOP 4;:POW:STOP?;:POW:STAR?", "4;-20\n"},
    {"POW:STEP 0.5 DB;:POW:STEP?", "0.5\n"},
    {"SWE:DWEL 45 MS;:SWE:DWEL?", "0.045\n"},
    // A list mode with no list yet: the least dwell is a frequency step's.
    {"FREQ:MODE LIST;:SWE:DWEL?;:SWE:DWEL? MIN;:LIST:DWEL? MIN", "0.1;0.035;0.035\n"},
    {"SWE:POIN?;:POW:MODE SWE;:SWE:POIN?", "41;21\n"},
    {"LIST:FREQ 1 MHZ,2 MHZ;:LIST:FREQ?;:LIST:POIN?", "1000000,2000000;2\n"},
    {"LIST:POW -10,-20.5;:LIST:POW?;:LIST:POIN?", "-10,-20.5;0\n"},
    {"POW:MODE LIST;:LIST:DWEL 5 MS,40 MS;:LIST:DWEL?", "0.005,0.04\n"},
    {"INIT:CONT?;:ABOR;:INIT:CONT OFF;:INIT:CONT?", "0;0\n"},
    {"OUTP ON;:OUTP?", "1\n"},
    {"POW -10;:POW:OFFS 2.5;:POW:OFFS?;:POW?", "2.5;-7.5\n"},
    {"CORR:FLAT:PAIR 1 GHZ,2;:CORR:FLAT:PAIR 500 MHZ,1;:CORR:FLAT:PAIR 1 GHZ,3;:CORR:FLAT:POIN?",
     "2\n"},
    {"CORR:FLAT:PAIR 1 GHZ,2;:CORR:FLAT:PRES;:CORR:FLAT:POIN?", "0\n"},
    {"CORR?;:CORR ON;:CORR?", "0;1\n"},
    // FREQ? is the tone set; TONE:FREQ? what went out last, the list's point.
    {"FREQ:MODE LIST;:LIST:FREQ 100 MHZ;:SWE:DWEL MIN;:INIT;*OPC?;:FREQ?;:TONE:FREQ?",
     "1;500000000;100000000\n"},
    {"CORR:FLAT:PAIR 1 GHZ,2;:CORR:FLAT:PAIR 500 MHZ,-1.5;:CORR:FLAT:PAIR?;:CORR:FLAT:FREQ?;"
     ":CORR:FLAT:AMPL?",
     "500000000,-1.5,1000000000,2;500000000,1000000000;-1.5,2\n"},
    {"FREQ:CENT 1 GHZ;:FREQ:CENT?;:FREQ:STAR?;:FREQ:STOP?", "1000000000;800000000;1200000000\n"},
    // 15 Hz is two grid steps; the centre stays where it was.
    {"FREQ:SPAN 15;:FREQ:SPAN?;:FREQ:CENT?;:FREQ:STAR?", "20;300000000;299999990\n"},
    {"SWE:POIN 5;:SWE:POIN?;:FREQ:STEP?;:SWE:POIN? MAX", "5;100000000;441500000\n"},
    {"SWE:SPAC LOG;:SWE:SPAC?;:SWE:SPAC LIN;:SWE:SPAC?", "LOG;LIN\n"},
    {"SWE:DIR?;:SWE:DIR DOWN;:SWE:DIR?", "UP;DOWN\n"},
    // 41 points of 0.1 s; then 21 level steps of the attenuator frame alone.
    // MIN (or 0) holds each step as short as the link allows; ? MIN says how short that is now.
    {"SWE:TIME?;:POW:MODE SWE;:SWE:DWEL MIN;:SWE:DWEL?;:SWE:DWEL? MIN;:SWE:TIME?",
     "4.1;0;0.005;0.105\n"},
    // A dwell is judged when the sweep starts: one set before the mode that allows it stands.
    {"LIST:DWEL 5 MS;:POW:MODE LIST;:LIST:POW -10,-11;:INIT;*OPC?;:LIST:DWEL?", "1;0.005\n"},
    // A list step that keeps its frequency needs the attenuator frame alone.
    {"FREQ:MODE LIST;:LIST:FREQ 1 MHZ,1 MHZ;POW -10,-11;:POW:MODE LIST;:LIST:DWEL 5 MS;:INIT;"
     "*OPC?",
     "1\n"},
    // A level list's own dwells, each point's, the least of a level step allowed.
    {"POW:MODE LIST;:LIST:POW -10,-11,-12;DWEL 5 MS,0.1,0.2;:SWE:TIME?", "0.305\n"},
    {"LIST:COUN?;:LIST:COUN 3;:LIST:COUN?;:LIST:COUN INF;:LIST:COUN?", "1;3;9.9E+37\n"},
    {"TRIG:SOUR?;:TRIG:SOUR BUS;:TRIG:SOUR?", "IMM;BUS\n"},
    {"TRIG:SOUR BUS;:LIST:FREQ 10 MHZ,20 MHZ;:FREQ:MODE LIST;:INIT;*TRG;*OPC?;:TONE:FREQ?;:TRIG;"
     "*OPC?;:TONE:FREQ?",
     "1;10000000;1;20000000\n"},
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
  EXPECT_TRUE(note.starts_with(
      "202,\"Output off by the attenuator only;OUTP OFF mutes by the attenuator's"))
      << note;
  EXPECT_EQ(bench.Ask("OUTP ON;:OUTP OFF;:SYST:ERR:COUN?"), "0\n");
}

struct MessageToneCase {
  const char *message;
  std::vector<SentTone> tones;  // what went out, once the message was carried out
  const char *errors;           // SYST:ERR:COUN? then
};

// A message's tone changes go out once, at its last tone command, with every change in it; one
// the message leaves due goes out all the same when the rest is refused or dropped.
const MessageToneCase kMessageTones[] = {
    {"FREQ 1 GHZ;POW -12 DBM;:OUTP ON", {{100'000'000, -12}}, "0"},
    {"FREQ 1 GHZ;:POW 99", {{100'000'000, -10}}, "1"},
    {"FREQ 1 GHZ;:POW -12 XYZ;:OUTP ON", {{100'000'000, -10}}, "1"},
    {"FREQ 1 GHZ;:FREQ:MODE SWE;:POW -12", {{100'000'000, -10}, {100'000'000, -12}}, "0"},
    {"POW -12;*RST;:FREQ 1 GHZ", {{100'000'000, -10}}, "0"},
};

TEST(DeviceTones, AMessagesToneChangesGoOutOnceAtItsEnd) {
  for (const MessageToneCase &c : kMessageTones) {
    Bench bench;
    bench.Ask(c.message);
    EXPECT_EQ(bench.Ask("*OPC?;:SYST:ERR:COUN?"), "1;" + std::string(c.errors) + "\n") << c.message;
    EXPECT_EQ(bench.Tones(), c.tones) << c.message;
  }
}

// OFF and ON move the attenuator at the frequency that went out last, which a sweep left at its
// last point; FREQ? still answers the tone set.
TEST(DeviceTones, OutputOffAfterASweepKeepsTheSweepsLastFrequency) {
  Bench bench;
  bench.Ask(
      "FREQ 500 MHZ;:FREQ:STAR 100 MHZ;STOP 300 MHZ;STEP 100 MHZ;:FREQ:MODE SWE;"
      ":SWE:DWEL MIN;:INIT;*OPC?");
  EXPECT_EQ(bench.Ask("OUTP OFF;*OPC?;:FREQ?;:TONE:FREQ?"), "1;500000000;300000000\n");
  EXPECT_EQ(bench.Tones().back().first, 30'000'000u);
  EXPECT_LT(bench.Tones().back().second, -20) << "the lowest level the calibration gives";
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

constexpr std::uint32_t kStepsPerMhz = 100'000;

struct OrderCase {
  const char *setup;            // after POW -10, the level the sweep keeps; INIT;*OPC? follow
  std::vector<SentTone> tones;  // the sweep's, in the order they went out
};

// The points as INIT runs them: spacing, direction and passes, each where a wrong one would show
// (a log sweep's inner points are not those of a linear one; DOWN starts at the top).
const OrderCase kOrderCases[] = {
    {"FREQ:STAR 10 MHZ;STOP 1 GHZ;:SWE:POIN 4;SPAC LOG;:FREQ:MODE SWE;:SWE:DWEL MIN",
     {{1'000'000, -10}, {4'641'589, -10}, {21'544'347, -10}, {100'000'000, -10}}},
    {"FREQ:STAR 10 MHZ;STOP 1 GHZ;:SWE:POIN 3;SPAC LOG;DIR DOWN;:FREQ:MODE SWE;:SWE:DWEL MIN",
     {{100'000'000, -10}, {10'000'000, -10}, {1'000'000, -10}}},
    {"FREQ:STAR 100 MHZ;STOP 130 MHZ;:SWE:POIN 4;DIR DOWN;:FREQ:MODE SWE;:SWE:DWEL MIN",
     {{130 * kStepsPerMhz, -10},
      {120 * kStepsPerMhz, -10},
      {110 * kStepsPerMhz, -10},
      {100 * kStepsPerMhz, -10}}},
    {"FREQ 1 GHZ;:POW:STAR -20;STOP -17;MODE SWE;:SWE:DIR DOWN;DWEL MIN",
     {{1000 * kStepsPerMhz, -17},
      {1000 * kStepsPerMhz, -18},
      {1000 * kStepsPerMhz, -19},
      {1000 * kStepsPerMhz, -20}}},
    {"LIST:FREQ 10 MHZ,20 MHZ;COUN 3;DWEL 35 MS;:FREQ:MODE LIST",
     {{10 * kStepsPerMhz, -10},
      {20 * kStepsPerMhz, -10},
      {10 * kStepsPerMhz, -10},
      {20 * kStepsPerMhz, -10},
      {10 * kStepsPerMhz, -10},
      {20 * kStepsPerMhz, -10}}},
};

TEST(DeviceSweeps, PointsGoOutInTheOrderTheSettingsGive) {
  for (const OrderCase &c : kOrderCases) {
    Bench bench;
    EXPECT_EQ(bench.Ask(std::string("POW -10;:") + c.setup + ";:INIT;*OPC?"), "1\n") << c.setup;
    const std::vector<SentTone> tones = bench.Tones();
    ASSERT_GE(tones.size(), c.tones.size()) << c.setup;
    EXPECT_EQ(std::vector<SentTone>(tones.end() - std::ssize(c.tones), tones.end()), c.tones)
        << c.setup;
    EXPECT_EQ(bench.Ask("SYST:ERR?"), "0,\"No error\"\n") << c.setup;
  }
}

// With TRIG:SOUR BUS, INIT sets nothing and each trigger sets the next point. The tones take 20 ms
// each, so that the triggers of one message queue behind each other on the worker: *OPC? answers
// only once the last of them is set, and none is dropped.
TEST(DeviceTriggers, EachTriggerSetsTheNextPointAndOpcWaitsForIt) {
  Bench bench(std::chrono::milliseconds(20));
  EXPECT_EQ(bench.Ask("TRIG:SOUR BUS;:LIST:FREQ 10 MHZ,20 MHZ,30 MHZ;POW -10;:FREQ:MODE LIST;"
                      ":POW:MODE LIST;:INIT;:STAT:OPER:COND?"),
            "40\n");  // sweeping, waiting for a trigger
  EXPECT_TRUE(bench.Tones().empty()) << "INIT arms; the first trigger sets the first point";
  EXPECT_EQ(bench.Ask("*TRG;TRIG;*TRG;*OPC?"), "1\n");
  const std::vector<SentTone> all{
      {10 * kStepsPerMhz, -10}, {20 * kStepsPerMhz, -10}, {30 * kStepsPerMhz, -10}};
  EXPECT_EQ(bench.Tones(), all);
  EXPECT_EQ(bench.Ask("STAT:OPER:COND?;:TONE:FREQ?;*TRG;:SYST:ERR?"),
            "0;30000000;-211,\"Trigger ignored;no sweep is armed: INIT arms one, and a single "
            "sweep ends after its last point\"\n");
}

TEST(DeviceTriggers, AbortDisarmsAndAContinuousSweepWrapsForEver) {
  Bench bench;
  bench.Ask("TRIG:SOUR BUS;:LIST:FREQ 10 MHZ,20 MHZ;:FREQ:MODE LIST;:INIT;*TRG;:ABOR;*TRG");
  EXPECT_EQ(bench.Ask("SYST:ERR?;:SYST:ERR?"),
            "-211,\"Trigger ignored;no sweep is armed: INIT arms one, and a single sweep ends "
            "after its last point\";0,\"No error\"\n");
  EXPECT_EQ(bench.Ask("INIT:CONT ON;*TRG;*TRG;*TRG;*OPC?;:STAT:OPER:COND?"), "1;40\n");
  EXPECT_EQ(bench.Ask("TONE:FREQ?;:SYST:ERR:COUN?"), "10000000;0\n");
  std::vector<std::uint32_t> frequencies;
  for (const SentTone &tone : bench.Tones()) frequencies.push_back(tone.first / kStepsPerMhz);
  EXPECT_EQ(frequencies, (std::vector<std::uint32_t>{10, 10, 20, 10}))
      << "10 MHz before ABORt, then the new arming from its first point, wrapping";
}

// *TST? tests the link by a read, never by a tone: on a fresh server none went out yet, and one
// sent again would change the output where a sweep or a trigger moved it.
TEST(DeviceSelfTest, ReadsTheLinkAndSetsNoTone) {
  Bench bench;
  EXPECT_EQ(bench.Ask("*TST?"), "0\n");
  EXPECT_TRUE(bench.Tones().empty());
  EXPECT_EQ(bench.LinkChecks(), std::vector<std::size_t>{0});
  bench.StopAnswering();
  EXPECT_EQ(bench.Ask("*TST?;:SYST:ERR:COUN?"), "1;0\n") << "a failed test is no error";
  EXPECT_TRUE(bench.Tones().empty());
}

// The check queues on the worker like a tone: behind a trigger's tone handed over before it.
TEST(DeviceSelfTest, WaitsBehindTheToneInHand) {
  Bench bench(std::chrono::milliseconds(30));
  EXPECT_EQ(bench.Ask("TRIG:SOUR BUS;:LIST:FREQ 10 MHZ,20 MHZ;:FREQ:MODE LIST;:INIT;*TRG;*TST?"),
            "0\n");
  EXPECT_EQ(bench.LinkChecks(), std::vector<std::size_t>{1});
}

// A running sweep holds the worker until it ends; its tones test the link as they go out.
TEST(DeviceSelfTest, DuringASweepItsLastToneTellsWithoutWaitingForItsEnd) {
  Bench bench;
  EXPECT_EQ(bench.Ask("LIST:FREQ 10 MHZ,20 MHZ;DWEL 1;:FREQ:MODE LIST;:INIT:CONT ON;*TST?"), "0\n");
  EXPECT_TRUE(bench.LinkChecks().empty());
  EXPECT_EQ(bench.Ask("ABOR;*TST?"), "0\n");
  EXPECT_EQ(bench.LinkChecks().size(), 1u);
}

struct RefusalCase {
  const char *setup;    // what the bench is given first
  const char *refused;  // the unit that is refused
  const char *error;    // the one entry SYST:ERR? gives
};

const RefusalCase kRefusals[] = {
    {"", "*TRG",
     "-211,\"Trigger ignored;TRIG:SOUR is IMM: sweeps step by their dwell (TRIG:SOUR BUS, then "
     "INIT, arms one for triggers)\""},
    {"TRIG:SOUR BUS;:LIST:FREQ 1 MHZ;:FREQ:MODE LIST;:INIT;*TRG", "*TRG",
     "-211,\"Trigger ignored;no sweep is armed: INIT arms one, and a single sweep ends after its "
     "last point\""},
    {"TRIG:SOUR BUS;:FREQ:MODE SWE;:INIT", "INIT",
     "-213,\"Init ignored;a sweep is armed; ABORt disarms it\""},
    {"TRIG:SOUR BUS;:FREQ:MODE SWE;:INIT", "FREQ 1 MHZ",
     "-221,\"Settings conflict;a sweep is armed for triggers; ABORt disarms it\""},
    // Nothing to sweep: continuous mode is not taken either.
    {"", "INIT:CONT ON",
     "-221,\"Settings conflict;FREQ:MODE and POW:MODE are both CW: there is nothing to sweep; "
     "nothing was started\""},
    // A dwell is judged when the sweep starts, against the least of each of its steps.
    {"POW:MODE SWE;:SWE:DWEL 5 MS;:POW:MODE CW;:FREQ:MODE SWE", "INIT",
     "-222,\"Data out of range;SWE:DWEL 0.005 S is below 0.035 S, the least dwell of this step (a "
     "step that changes the frequency sends the frequency and the attenuator frames; 0 or MIN "
     "runs each step as short as the link allows); nothing was started\""},
    {"POW:MODE LIST;:LIST:POW -10,-20,-30;DWEL 5 MS;:FREQ:MODE LIST;:LIST:FREQ 1 MHZ,1 MHZ,2 MHZ",
     "INIT",
     "-222,\"Data out of range;LIST:DWEL (list point 1) 0.005 S is below 0.035 S, the least dwell "
     "of this step (a step that changes the frequency sends the frequency and the attenuator "
     "frames; 0 or MIN runs each step as short as the link allows); nothing was started\""},
    {"POW:MODE LIST;:LIST:POW -10,-100", "INIT",
     "-221,\"Settings conflict;list point 2: -100 dBm lies outside -22.42 to 8.61 dBm at "
     "500000000 Hz; nothing was started\""},
    {"LIST:FREQ 1 MHZ,2 MHZ;POW -10,-11,-12;:FREQ:MODE LIST;:POW:MODE LIST", "INIT",
     "-226,\"Lists not same length;the list has 2 points, 3 levels and 1 dwell times: levels and "
     "dwell times must be one or one per point; nothing was started\""},
    {"LIST:FREQ 1 MHZ,2 MHZ;DWEL 0.1,0.2,0.3;:FREQ:MODE LIST", "SWE:TIME?",
     "-226,\"Lists not same length;the list has 2 points, 1 levels and 3 dwell times: levels and "
     "dwell times must be one or one per point\""},
    {"FREQ:STAR 0;:SWE:SPAC LOG;:FREQ:MODE SWE", "INIT",
     "-221,\"Settings conflict;SWE:SPAC LOG spaces the points by frequency ratios, which need a "
     "START above 0 Hz (START is 0 Hz); nothing was started\""},
    {"FREQ:STAR 1 MHZ;STOP 1.00005 MHZ", "SWE:POIN 7",
     "-222,\"Data out of range;7 points do not fit a span of 50 Hz: a step of 10 Hz gives 6; the "
     "step is kept\""},
    {"", "FREQ:CENT 4400 MHZ",
     "-222,\"Data out of range;a span of 400000000 Hz about 4400000000 Hz reaches from 4200000000 "
     "to 4600000000 Hz, beyond 0 to 4414999990 Hz; START and STOP are kept\""},
    {"", "LIST:COUN 0", "-222,\"Data out of range;0 lies outside 1 to 4294967295\""},
    // The values as they were sent, in their own units.
    {"", "POW:STEP 0.005", "-222,\"Data out of range;0.005 lies outside 0.01 to 400 DB\""},
    {"", "CORR:FLAT:PAIR 5 GHZ,1",
     "-222,\"Data out of range;the point's frequency: 5 GHZ lies outside 0 to 4414999990 HZ\""},
    {"", "CORR:FLAT:PAIR 1 GHZ,120 DB",
     "-222,\"Data out of range;the point's correction: 120 DB lies outside -100 to 100 DB\""},
    // Saved states: empty slots and slots beyond nine; saving is no tone, and may go on beside a
    // sweep, while a recall would change its settings.
    {"", "*RCL 4",
     "-221,\"Settings conflict;slot 4 holds no saved state (*SAV 4 saves the present one there)\""},
    {"", "*SAV 10", "-222,\"Data out of range;10 lies outside 0 to 9\""},
    {"", "*RCL -1", "-222,\"Data out of range;-1 lies outside 0 to 9\""},
    {"FREQ:MODE LIST;:LIST:FREQ 100 MHZ,200 MHZ;:SWE:DWEL 100;:INIT;*SAV 1", "*RCL 1",
     "-221,\"Settings conflict;a sweep is running; ABORt ends it\""},
};

// What every query of the table answers, one line each (errors included, then cleared), apart
// from those that act (*TST? tests the link) or answer only facts (*IDN?, CAL:DATA?).
std::string EveryAnswer(Bench &bench) {
  constexpr std::string_view kNotCompared[] = {"*TST", "*IDN", "CAL:DATA"};
  std::string answers;
  for (const scpi::CommandRow &row : VarnelDevice::Commands().rows()) {
    const std::string header = scpi::ShortHeader(row.pattern);
    if (row.form == scpi::Form::kSet || std::ranges::count(kNotCompared, header) > 0) continue;
    answers += header + "? " + bench.Ask(header + "?;:SYST:ERR?");
  }
  bench.Ask("*CLS");
  return answers;
}

TEST(DeviceRefusals, EachNamesWhatWasRefusedAndWhyAndChangesNoAnswer) {
  for (const RefusalCase &c : kRefusals) {
    Bench bench;
    bench.Ask(c.setup);
    ASSERT_EQ(bench.Ask("SYST:ERR?"), "0,\"No error\"\n") << c.setup;
    const std::string before = EveryAnswer(bench);
    bench.Ask(c.refused);
    EXPECT_EQ(bench.Ask("SYST:ERR?;:SYST:ERR?"), std::string(c.error) + ";0,\"No error\"\n")
        << c.refused;
    EXPECT_EQ(EveryAnswer(bench), before) << c.refused;
    bench.Ask("ABOR");
  }
}

// Every command form of the table, given parameters it cannot take, is refused and changes nothing.
TEST(DeviceRefusals, EveryRowRefusesWhatItCannotTakeAndChangesNothing) {
  Bench bench;
  const std::string before = EveryAnswer(bench);
  for (const scpi::CommandRow &row : VarnelDevice::Commands().rows()) {
    if (row.form == scpi::Form::kQuery) continue;
    const std::string unit = scpi::ShortHeader(row.pattern) + " NOPE,NOPE";
    bench.Ask(unit);
    EXPECT_FALSE(bench.Ask("SYST:ERR?").starts_with("0,")) << unit;
    EXPECT_EQ(EveryAnswer(bench), before) << unit;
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
  Bench bench({}, ReachingUpTo(-20));
  for (const auto &c : cases) {
    EXPECT_EQ(bench.Ask(std::string("POW ") + c.level + ";:STAT:QUES:COND?"),
              std::string(c.condition) + "\n")
        << c.level;
  }
}

// The sweep's -221 warning and the bit follow the one rule: -20 and -21 are reached, -19 is not.
TEST(DeviceStatus, ASweepThatMissesItsLevelWarnsAndLeavesTheBitSet) {
  Bench bench({}, ReachingUpTo(-20));
  EXPECT_EQ(bench.Ask("POW:MODE SWE;:POW:STAR -21;:POW:STOP -19;:SWE:DWEL MIN;:INIT;*OPC?;"
                      ":STAT:QUES:COND?;:SYST:ERR?;:SYST:ERR?"),
            "1;8;201,\"Level not reached;the sweep's level -19 dBm is not reached within 0.5 dB "
            "at 500000000 Hz: -20 dBm is the nearest (later misses of this sweep are not "
            "reported)\";0,\"No error\"\n");
}

TEST(DeviceStatus, TheUnleveledEventLatchesAndItsEnableGatesTheStatusByte) {
  Bench bench({}, ReachingUpTo(-20));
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
