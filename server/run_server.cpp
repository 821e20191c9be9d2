#include "run_server.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "driver_binding.h"
#include "instrument_link.h"
#include "instrument_model.h"
#include "instrument_roster.h"
#include "instrument_serving.h"
#include "instrument_tone.h"
#include "queued_calls.h"
#include "saved_states.h"
#include "served_instruments_file.h"
#include "stop_signals.h"
#include "usb_arrivals.h"
#include "varnel_version.h"

namespace varnel::serve {
namespace {

/// A descriptor that becomes readable when SIGINT or SIGTERM arrives (they stay blocked).
class SignalDescriptor {
 public:
  explicit SignalDescriptor(const sweeplib::StopSignals &stop)
      : fd_(signalfd(-1, &stop.signals(), SFD_CLOEXEC | SFD_NONBLOCK)) {
    if (fd_ < 0)
      throw std::runtime_error("the stop signals could not be watched (signalfd failed).");
  }
  ~SignalDescriptor() { close(fd_); }
  SignalDescriptor(const SignalDescriptor &) = delete;
  SignalDescriptor &operator=(const SignalDescriptor &) = delete;

  int fd() const { return fd_; }
  /// The signal that arrived, taken from the descriptor; 0 when none did.
  int Take() const {
    signalfd_siginfo info{};
    return read(fd_, &info, sizeof info) == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  int fd_;
};

InstrumentFacts OpenForServing(InstrumentLink &link, const ServeArguments &arguments,
                               const InstrumentAccess &instrument, bool quiet) {
  std::optional<sweeplib::ImageBytes> saved;
  if (arguments.image) saved = sweeplib::ReadImageFile(*arguments.image);
  // The read takes seconds; a log or a service manager should see why nothing answers yet.
  if (!saved && !quiet) {
    std::cerr << "varnel serve: reading the calibration memory of the instrument (about 5 s; "
                 "--image FILE skips it)\n";
  }
  const sweeplib::ImageBytes image = instrument.openWithCalibration(link, saved);
  const std::string serial = instrument.serial();
  return {serial,
          VARNEL_VERSION,
          image,
          link.CalibrationComplete(),
          saved.has_value(),
          SavedStatesPath(serial)};
}

// The virtual instrument is on no bus, so udev never reports it plugged in.
constexpr char kVirtualInstrumentDriver[] = "libvarnel_sim.so";

// Tests of the arrivals set it to a long time, so that only an arrival's look finds the
// instrument.
constexpr char kTimedLookVariable[] = "VARNEL_SERVE_TIMED_LOOK_S";

/// `pace`, with the time between timed looks that $VARNEL_SERVE_TIMED_LOOK_S gives (whole seconds,
/// at least 1) when it is set.
LookPace WithTimedLookFromEnvironment(LookPace pace) {
  const char *text = std::getenv(kTimedLookVariable);
  if (text == nullptr) return pace;
  const std::string_view seconds(text);
  int value = 0;
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
  if (error == std::errc() && end == seconds.data() + seconds.size() && value > 0) {
    pace.interval = std::chrono::seconds(value);
  }
  return pace;
}

/// Has the roster look as udev reports a device of the instruments' kind plugged in, where udev
/// can be watched: the timed looks then slow down. Else says why not, once.
std::unique_ptr<UsbArrivals> WatchArrivals(InstrumentRoster &roster,
                                           const InstrumentRoster::Log &log) {
  std::string whyNot;
  std::unique_ptr<UsbArrivals> watch;
  if (std::filesystem::path(DriverLibraryPath()).filename() == kVirtualInstrumentDriver) {
    whyNot = "the virtual instrument is on no USB bus";
  } else {
    UsbArrivals::Started started = UsbArrivals::Start(
        InstrumentInUse().usb,
        [&roster](const std::string &what) { roster.InstrumentMayHaveArrived(what); }, log);
    watch = std::move(started.watch);
    whyNot = watch ? WhyUdevDoesNotRun() : started.whyNot;
  }
  roster.pace =
      WithTimedLookFromEnvironment(whyNot.empty() ? kLookingOnArrivals : kLookingEverySecond);
  if (!whyNot.empty()) log(whyNot + "; instruments are looked for " + LookingHow(roster.pace));
  return watch;
}

/// The log of the server as a whole: "varnel serve: " and the line on stderr.
InstrumentRoster::Log ServerLog(bool quiet) {
  return [quiet](const std::string &line) {
    if (!quiet) std::cerr << "varnel serve: " + line + '\n';
  };
}

/// Keeps the file that tells `varnel devices` what this server holds up to date as the roster
/// changes; says once when it cannot.
class HoldingsFile {
 public:
  HoldingsFile(InstrumentRoster &roster, InstrumentRoster::Log log)
      : roster_(roster), log_(std::move(log)) {
    if (const std::optional<std::filesystem::path> path = ServedInstrumentsFile::ForThisProcess()) {
      file_.emplace(*path);
    }
    roster.onChange = [this] { Write(roster_.Holding()); };
  }
  ~HoldingsFile() { roster_.onChange = nullptr; }
  HoldingsFile(const HoldingsFile &) = delete;
  HoldingsFile &operator=(const HoldingsFile &) = delete;

 private:
  void Write(const std::vector<InstrumentRoster::Held> &holding) {
    if (!file_) return;
    std::vector<ServedEntry> entries;
    for (const InstrumentRoster::Held &held : holding) {
      entries.push_back({held.serial, held.where, !held.away});
    }
    const std::string error = file_->Write(entries);
    if (!error.empty() && !told_) log_(error + "; varnel devices will not know what it holds");
    told_ = told_ || !error.empty();
  }

  InstrumentRoster &roster_;
  InstrumentRoster::Log log_;
  std::optional<ServedInstrumentsFile> file_;
  bool told_ = false;
};

/// The event loop of the server, with the stop signals watched, from before any thread starts
/// (they stay blocked in every thread, so that the descriptor alone takes them) to its end.
class ServerProcess {
 public:
  ServerProcess() : stopSignals_(stop_), application_(argc_, argv_) {}

  /// Runs the event loop until SIGINT or SIGTERM.
  void RunUntilStopped(const InstrumentRoster::Log &log) {
    QSocketNotifier notifier(stopSignals_.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &application_, [&] {
      log("stopping on signal " + std::to_string(stopSignals_.Take()));
      application_.quit();
    });
    application_.exec();
  }

 private:
  const sweeplib::StopSignals stop_;
  const SignalDescriptor stopSignals_;
  int argc_ = 1;
  char name_[7] = "varnel";
  char *argv_[2] = {name_, nullptr};
  QCoreApplication application_;
};

}  // namespace

// The port is taken first: a server that cannot listen says so before it touches the instrument.
int RunServer(const ServeArguments &arguments, const InstrumentAccess &instrument) {
  const ServerOptions options = ReadServerOptions(arguments);
  ServerProcess process;
  const InstrumentRoster::Log log = ServerLog(options.quiet);
  QueuedCalls onThisThread;  // outlives the workers, which post to it until they are joined
  InstrumentRoster roster(std::nullopt, onThisThread, log);
  HoldingsFile holdings(roster, log);
  InstrumentServing &serving = roster.Add({options, arguments.image, !arguments.noRealtime});
  if (const std::string error = serving.Listen(); !error.empty()) {
    throw std::runtime_error("cannot listen on " + AddressText(options.address, options.port) +
                             ": " + error + ".");
  }
  InstrumentFacts facts = OpenForServing(serving.Link(), arguments, instrument, options.quiet);
  const std::string serial = facts.serial;
  const std::unique_ptr<UsbArrivals> arrivals = WatchArrivals(roster, log);
  serving.Serve(std::move(facts), roster.pace);
  log("listening on " + serving.Where() + " for the instrument " + serial);
  if (roster.onChange) roster.onChange();
  process.RunUntilStopped(log);
  roster.StopAll();  // the tone in hand is set whole; the instrument keeps the last tone
  return 0;
}

int RunServerForAll(ServePlan plan, bool quiet) {
  ServerProcess process;
  const InstrumentRoster::Log log = ServerLog(quiet);
  QueuedCalls onThisThread;
  InstrumentRoster roster(std::move(plan), onThisThread, log);
  HoldingsFile holdings(roster, log);
  const std::unique_ptr<UsbArrivals> arrivals = WatchArrivals(roster, log);
  // As with one instrument, a port the server cannot have at its start ends it before it touches
  // any instrument; later, the others go on being served.
  const InstrumentRoster::Look first = roster.LookForNew();
  if (!first.portsNotHad.empty()) throw std::runtime_error(first.portsNotHad.front() + ".");
  if (first.started == 0) {
    log("no instrument to serve yet; each is served as it is plugged in (looked for " +
        LookingHow(roster.pace) + ")");
  }
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&roster, &log] {
    for (const std::string &notHad : roster.LookForNew().portsNotHad) log(notHad);
  });
  look.start(roster.pace.interval);
  process.RunUntilStopped(log);
  roster.StopAll();
  return 0;
}

}  // namespace varnel::serve
