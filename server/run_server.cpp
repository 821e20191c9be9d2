#include "run_server.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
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
#include "instrument_tone.h"
#include "instrument_worker.h"
#include "queued_calls.h"
#include "scpi_server.h"
#include "stop_signals.h"
#include "usb_arrivals.h"
#include "varnel_device.h"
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

void WarnIfReachable(const ServerOptions &options) {
  if (options.address.isLoopback()) return;
  std::cerr << "varnel serve: warning: listening on " << AddressText(options.address, options.port)
            << ", beyond this machine. SCPI has no authentication: whoever reaches the port "
               "controls the instrument"
            << (options.allowed.empty() ? "; limit it with --allow.\n" : " (within --allow).\n");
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

/// Has the device look for its instrument as udev reports one plugged in, where udev can be
/// watched: the timed looks then slow down where udev runs. Else says why not, once.
std::unique_ptr<UsbArrivals> WatchArrivals(VarnelDevice &device, const ScpiServer &server) {
  std::string whyNot;
  std::unique_ptr<UsbArrivals> watch;
  if (std::filesystem::path(DriverLibraryPath()).filename() == kVirtualInstrumentDriver) {
    whyNot = "the virtual instrument is on no USB bus";
  } else {
    UsbArrivals::Started started = UsbArrivals::Start(
        InstrumentInUse().usb,
        [&device](const std::string &what) { device.InstrumentMayBeBack(what); },
        [&server](const std::string &line) { server.Log(line); });
    watch = std::move(started.watch);
    whyNot = watch ? WhyUdevDoesNotRun() : started.whyNot;
  }
  device.lookPace =
      WithTimedLookFromEnvironment(whyNot.empty() ? kLookingOnArrivals : kLookingEverySecond);
  if (!whyNot.empty())
    server.Log(whyNot + "; a lost instrument is looked for " + device.LookingHow());
  return watch;
}

}  // namespace

// The port is taken first: a server that cannot listen says so before it touches the instrument.
int RunServer(const ServeArguments &arguments, const InstrumentAccess &instrument) {
  const ServerOptions options = ReadServerOptions(arguments);
  // Blocked before any thread starts, so that every thread leaves them to the descriptor.
  const sweeplib::StopSignals stop;
  const SignalDescriptor stopSignals(stop);
  int argc = 1;
  char name[] = "varnel";
  char *argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  ScpiServer server(options);
  WarnIfReachable(options);
  if (const std::string error = server.Listen(); !error.empty()) {
    throw std::runtime_error("cannot listen on " + AddressText(options.address, options.port) +
                             ": " + error + ".");
  }
  // The instrument's own link, which the worker drives once serving starts; it outlives the worker.
  InstrumentLink link;
  InstrumentFacts facts = OpenForServing(link, arguments, instrument, options.quiet);
  QueuedCalls onThisThread;  // outlives the worker, which posts to it until it is joined
  InstrumentWorker worker([&onThisThread](InstrumentWorker::Completion completion) {
    onThisThread.Post(std::move(completion));
  });
  if (!arguments.noRealtime) {
    if (const std::string refusal = worker.RunInRealtime(); !refusal.empty()) server.Log(refusal);
  }
  const std::string serial = facts.serial;
  VarnelDevice device(std::move(facts), worker, ToneSetterOn(link), ReopeningOf(link),
                      LinkCheckerOn(link));
  device.onToneDone = [&server] { server.DeviceChanged(); };
  // The server serves on: *RCL of an affected slot says the same.
  for (const std::string &problem : device.SavedStateProblems()) {
    if (!options.quiet) std::cerr << "varnel serve: warning: " << problem << '\n';
  }
  device.log = [&server](const std::string &line) { server.Log(line); };
  const std::unique_ptr<UsbArrivals> arrivals = WatchArrivals(device, server);
  server.Serve(device);
  if (!options.quiet) {
    std::cerr << "varnel serve: listening on " << server.Where() << " for the instrument " << serial
              << '\n';
  }
  QSocketNotifier notifier(stopSignals.fd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &application, [&] {
    const int signal = stopSignals.Take();
    if (!options.quiet) std::cerr << "varnel serve: stopping on signal " << signal << '\n';
    application.quit();
  });
  application.exec();
  server.Close();
  device.StopSweep();
  worker.Stop();  // the tone in hand is set whole; the instrument keeps the last tone
  return 0;
}

}  // namespace varnel::serve
