// The lost instrument found again, on a bus of its own: a look takes the instrument by its serial
// and never another one plugged in at its place, reads the calibration again only when the image
// in use may not be its own, and sets the last tone again; the device refuses what needs the
// instrument until then and keeps looking.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "calibration_image_file.h"
#include "instrument_return.h"
#include "scpi/session.h"
#include "varnel_device.h"
#include "worker_completions.h"

namespace varnel::serve {
namespace {

constexpr std::uint32_t kNotFound = 2;  // the driver's status for a serial it does not list

/// The USB bus as the link sees it: the serials listed, what was opened, read and set. The
/// worker's looks and the test's thread both use it.
class FakeBus {
 public:
  /// The first of `listed` is open, as the server found it at start.
  explicit FakeBus(std::vector<std::string> listed) : listed_(std::move(listed)) {
    if (!listed_.empty()) open_ = listed_.front();
  }

  /// Unplugs the open instrument and lists `listed` in its place.
  void Replace(std::vector<std::string> listed) {
    const std::lock_guard lock(mutex_);
    listed_ = std::move(listed);
    open_.reset();
  }
  void FailReads() {
    const std::lock_guard lock(mutex_);
    readsWhole_ = false;
  }

  LinkReopening Reopening() {
    return {
        .reopen = [this](const std::string &serial) { return Reopen(serial); },
        .openedSerial =
            [this] {
              const std::lock_guard lock(mutex_);
              return open_.value_or("");
            },
        .readCalibration = [this]() -> std::optional<sweeplib::ImageBytes> {
          const std::lock_guard lock(mutex_);
          ++reads_;
          if (!readsWhole_) return std::nullopt;
          sweeplib::ImageBytes image{};
          image.fill(0x5a);
          return image;
        },
    };
  }

  ToneSetter Tones() {
    return [this](std::uint32_t tenHzSteps, double dbm) -> ToneOutcome {
      const std::lock_guard lock(mutex_);
      if (!open_) return {false, std::nullopt, true};
      tones_.push_back(tenHzSteps);
      return {true, PresentTone{tenHzSteps, 7, dbm}, false};
    };
  }

  /// A link check: answered while an instrument is open, else its write fails as a tone's does.
  LinkCheck Check() {
    const std::lock_guard lock(mutex_);
    return {open_.has_value(), !open_.has_value()};
  }

  /// Waits until `count` reopens were asked for. \returns false when they did not come in far
  /// longer than as many looks take.
  bool WaitForReopens(std::size_t count) {
    std::unique_lock lock(mutex_);
    return reopened_.wait_for(lock, std::chrono::seconds(30),
                              [&] { return reopensAskedFor_.size() >= count; });
  }

  std::vector<std::string> reopensAskedFor() {
    const std::lock_guard lock(mutex_);
    return reopensAskedFor_;
  }
  std::vector<std::uint32_t> tones() {
    const std::lock_guard lock(mutex_);
    return tones_;
  }
  int reads() {
    const std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  // As the link's reopen does: an empty serial takes the first device listed.
  std::uint32_t Reopen(const std::string &serial) {
    const std::lock_guard lock(mutex_);
    reopensAskedFor_.push_back(serial);
    reopened_.notify_all();
    open_.reset();
    if (listed_.empty()) return kNotFound;
    if (serial.empty()) {
      open_ = listed_.front();
    } else if (std::ranges::find(listed_, serial) != listed_.end()) {
      open_ = serial;
    } else {
      return kNotFound;
    }
    return 0;
  }

  std::mutex mutex_;
  std::condition_variable reopened_;
  std::vector<std::string> listed_;
  std::optional<std::string> open_;
  bool readsWhole_ = true;
  int reads_ = 0;
  std::vector<std::string> reopensAskedFor_;
  std::vector<std::uint32_t> tones_;
};

struct LookCase {
  const char *name;
  std::vector<std::string> listed;
  std::string serial;  // looked for
  bool keepImage;
  bool readsFail;
  // What the look finds: the serial opened (none: nothing found), whether it read the image.
  std::optional<std::string> found;
  bool read;
};

const LookCase kLookCases[] = {
    {"same serial, saved image kept", {"A"}, "A", true, false, "A", false},
    {"same serial, image read again", {"B", "A"}, "A", false, false, "A", true},
    {"another instrument in its place", {"B"}, "A", true, false, std::nullopt, false},
    {"nothing listed yet", {}, "A", false, false, std::nullopt, false},
    {"no serial: the first device", {"B", "A"}, "", false, false, "B", true},
    {"the read stops short", {"A"}, "A", false, true, std::nullopt, true},
};

TEST(LinkReturn, ALookTakesOnlyTheInstrumentItsSerialNames) {
  for (const LookCase &c : kLookCases) {
    FakeBus bus(c.listed);
    if (c.readsFail) bus.FailReads();
    const std::optional<InstrumentBack> back =
        LookOnce(bus.Reopening(), bus.Tones(), {c.serial, c.keepImage, 1234, -10.0});
    EXPECT_EQ(bus.reopensAskedFor(), std::vector<std::string>{c.serial}) << c.name;
    EXPECT_EQ(bus.reads(), c.read ? 1 : 0) << c.name;
    ASSERT_EQ(back.has_value(), c.found.has_value()) << c.name;
    if (!back) {
      EXPECT_TRUE(bus.tones().empty()) << c.name << ": no tone on an instrument not taken";
      continue;
    }
    EXPECT_EQ(back->serial, *c.found) << c.name;
    EXPECT_EQ(back->image.has_value(), c.read) << c.name;
    EXPECT_EQ(bus.tones(), std::vector<std::uint32_t>{1234}) << c.name;
    EXPECT_TRUE(back->tone.sent) << c.name;
  }
}

/// A device on the fake bus with one session, its log lines kept.
class LinkBench {
 public:
  explicit LinkBench(bool imageSaved)
      : device_({"T1", "9.8", sweeplib::ReadImageFile(VARNEL_CALIBRATION_BIN), true, imageSaved},
                worker_, bus.Tones(), bus.Reopening(), [this] { return bus.Check(); }) {
    device_.onToneDone = [this] { session_.OperationChanged(); };
    device_.log = [this](const std::string &line) { log.push_back(line); };
  }

  std::string Ask(std::string_view message) {
    output_.clear();
    session_.Receive(std::string(message) + "\n");
    EXPECT_TRUE(completions_.RunUntil([this] { return !session_.Busy(); })) << message;
    return output_;
  }

  /// Runs completions until the device logged that the instrument is back.
  bool RunUntilBack() {
    return completions_.RunUntil([this] {
      return std::ranges::any_of(log, [](const std::string &line) {
        return line.find(" is back (") != std::string::npos;
      });
    });
  }

  /// Runs completions until the device logged a line that holds `text`.
  bool RunUntilLogged(const std::string &text) {
    return completions_.RunUntil([&] {
      return std::ranges::any_of(
          log, [&](const std::string &line) { return line.find(text) != std::string::npos; });
    });
  }

  VarnelDevice &device() { return device_; }

  FakeBus bus{{"T1"}};
  std::vector<std::string> log;

 private:
  Completions completions_;
  InstrumentWorker worker_{
      [this](InstrumentWorker::Completion c) { completions_.Post(std::move(c)); }};
  VarnelDevice device_;
  std::string output_;
  scpi::Session session_{VarnelDevice::Commands(), device_,
                         [this](std::string_view text) { output_.append(text); }};
};

// FREQ? tells the truth throughout: it is the tone set, which the return sets on the instrument;
// TONE:FREQ? is what went out last.
TEST(LinkReturn, AnotherInstrumentIsNeverTakenAndTheRightOneGetsTheToneSet) {
  LinkBench bench(/*imageSaved=*/true);
  ASSERT_EQ(bench.Ask("FREQ 100 MHZ;*OPC?"), "1\n");
  bench.bus.Replace({"T2"});
  ASSERT_EQ(bench.Ask("FREQ 200 MHZ;*OPC?"), "1\n");
  EXPECT_EQ(bench.Ask("SYST:ERR?").substr(0, 22), "-241,\"Hardware missing");
  // Three looks, none of which took T2: the link-lost bit stays and tones are refused.
  ASSERT_TRUE(bench.bus.WaitForReopens(3));
  EXPECT_EQ(bench.Ask("STAT:QUES:COND?;:FREQ?;:TONE:FREQ?"), "512;200000000;100000000\n");
  EXPECT_EQ(bench.Ask("POW -20;:SYST:ERR?").substr(0, 40),
            "-241,\"Hardware missing;the instrument T1");
  for (const std::string &serial : bench.bus.reopensAskedFor()) EXPECT_EQ(serial, "T1");
  EXPECT_EQ(bench.bus.tones(), std::vector<std::uint32_t>{10'000'000});

  bench.bus.Replace({"T2", "T1"});
  ASSERT_TRUE(bench.RunUntilBack());
  EXPECT_EQ(bench.Ask("STAT:QUES:COND?;:FREQ?;:TONE:FREQ?;:TONE:CODE?"),
            "0;200000000;200000000;7\n");
  EXPECT_EQ(bench.bus.tones(), (std::vector<std::uint32_t>{10'000'000, 20'000'000}));
  EXPECT_EQ(bench.bus.reads(), 0) << "the saved image of T1 stays";
  ASSERT_EQ(bench.log.size(), 2u);
  EXPECT_NE(bench.log[0].find("the USB link to the instrument T1 was lost at the tone of "
                              "200000000 Hz at -10 dBm"),
            std::string::npos);
  EXPECT_NE(bench.log[1].find("the instrument T1 is back (saved calibration image kept); the "
                              "tone of 200000000 Hz at -10 dBm set again"),
            std::string::npos);
}

// A self test that finds the instrument gone loses the link as a tone would, and sets no tone.
TEST(LinkReturn, ASelfTestThatFindsTheInstrumentGoneStartsTheLooks) {
  LinkBench bench(/*imageSaved=*/true);
  EXPECT_EQ(bench.Ask("*TST?"), "0\n");
  bench.bus.Replace({});
  EXPECT_EQ(bench.Ask("*TST?;:STAT:QUES:COND?;*TST?;:SYST:ERR:COUN?"), "1;512;1;0\n");
  ASSERT_EQ(bench.log.size(), 1u);
  EXPECT_NE(bench.log[0].find("the USB link to the instrument T1 was lost at *TST?'s read of the "
                              "calibration memory; looking for it every second"),
            std::string::npos)
      << bench.log[0];
  bench.bus.Replace({"T1"});
  ASSERT_TRUE(bench.RunUntilBack());
  EXPECT_EQ(bench.Ask("STAT:QUES:COND?;*TST?"), "0;0\n");
}

// Timed looks an hour apart, so that every look made is one an arrival asked for.
constexpr LookPace kArrivalsOnly{std::chrono::hours(1), true};
constexpr char kArrival[] = "the USB device 0403:6001 at bus 001 device 007";

TEST(LinkReturn, ABurstOfArrivalsWhileAwayGivesOneLookThatBringsTheInstrumentBack) {
  LinkBench bench(/*imageSaved=*/true);
  bench.device().lookPace = kArrivalsOnly;
  ASSERT_EQ(bench.Ask("FREQ 100 MHZ;*OPC?"), "1\n");
  bench.device().InstrumentMayBeBack(kArrival);
  bench.bus.Replace({});
  ASSERT_EQ(bench.Ask("FREQ 200 MHZ;*OPC?"), "1\n");
  EXPECT_TRUE(bench.bus.reopensAskedFor().empty()) << "an arrival while it is served asks nothing";

  bench.bus.Replace({"T1"});
  for (int arrival = 0; arrival < 3; ++arrival) bench.device().InstrumentMayBeBack(kArrival);
  ASSERT_TRUE(bench.RunUntilBack());
  EXPECT_EQ(bench.bus.reopensAskedFor(), std::vector<std::string>{"T1"});
  EXPECT_EQ(bench.Ask("STAT:QUES:COND?;:TONE:FREQ?"), "0;200000000\n");
  ASSERT_EQ(bench.log.size(), 3u);
  EXPECT_NE(bench.log[0].find("was lost at the tone of 200000000 Hz at -10 dBm; looking for it as "
                              "udev reports a USB device of its kind plugged in, and every 3600 s"),
            std::string::npos)
      << bench.log[0];
  EXPECT_EQ(bench.log[1], "udev: " + std::string(kArrival) +
                              " was plugged in; looking for the instrument T1 now");
  EXPECT_NE(bench.log[2].find("the instrument T1 is back (saved calibration image kept); the tone "
                              "of 200000000 Hz at -10 dBm set again (found on udev's arrival)"),
            std::string::npos)
      << bench.log[2];
}

TEST(LinkReturn, AnArrivalOfAnotherInstrumentIsLoggedAndTheNextArrivalLooksAgain) {
  LinkBench bench(/*imageSaved=*/true);
  bench.device().lookPace = kArrivalsOnly;
  ASSERT_EQ(bench.Ask("FREQ 100 MHZ;*OPC?"), "1\n");
  bench.bus.Replace({"T2"});
  ASSERT_EQ(bench.Ask("FREQ 200 MHZ;*OPC?"), "1\n");
  bench.device().InstrumentMayBeBack(kArrival);
  ASSERT_TRUE(bench.RunUntilLogged("the device udev reported is not the instrument T1"));
  EXPECT_EQ(bench.Ask("STAT:QUES:COND?;:POW -20;:SYST:ERR?").substr(0, 9), "512;-241,");

  bench.bus.Replace({"T2", "T1"});
  bench.device().InstrumentMayBeBack(kArrival);
  ASSERT_TRUE(bench.RunUntilBack());
  EXPECT_EQ(bench.bus.reopensAskedFor(), (std::vector<std::string>{"T1", "T1"}));
  EXPECT_EQ(bench.bus.tones(), (std::vector<std::uint32_t>{10'000'000, 20'000'000}));
}

TEST(LinkReturn, AnImageThatWasReadIsReadAgainAndServedAfterTheReturn) {
  LinkBench bench(/*imageSaved=*/false);
  ASSERT_EQ(bench.Ask("FREQ 100 MHZ;*OPC?"), "1\n");
  bench.bus.Replace({});
  ASSERT_EQ(bench.Ask("FREQ 200 MHZ;*OPC?"), "1\n");
  bench.bus.Replace({"T1"});
  ASSERT_TRUE(bench.RunUntilBack());
  EXPECT_EQ(bench.bus.reads(), 1);
  const std::string block = bench.Ask("CAL:DATA?");
  EXPECT_EQ(block.substr(0, 6 + 3), "#44096ZZZ") << "the image read on the return is served";
}

}  // namespace
}  // namespace varnel::serve
