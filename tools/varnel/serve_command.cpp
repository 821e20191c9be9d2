// varnel serve: the instrument under remote control (SCPI over TCP) for lab automation.
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <iostream>

#include "command.h"
#include "errors.h"
#include "link_access.h"
#include "linked_instrument.h"
#include "serve/instrument_tone.h"
#include "serve/instrument_worker.h"
#include "serve/scpi_server.h"
#include "serve/serve_options.h"
#include "serve/varnel_device.h"
#include "tick_schedule.h"
#include "varnel_version.h"

namespace varnel::cli {
namespace {

constexpr OptionSpec kServeOptions[] = {
    {"listen", true}, {"allow", true, true}, {"max-clients", true}, kImageOption, {"quiet", false},
};

/// A descriptor that becomes readable when SIGINT or SIGTERM arrives (they stay blocked).
class SignalDescriptor {
 public:
  explicit SignalDescriptor(const StopSignals &stop)
      : fd_(signalfd(-1, &stop.signals(), SFD_CLOEXEC | SFD_NONBLOCK)) {
    if (fd_ < 0) throw CommandError("the stop signals could not be watched (signalfd failed).");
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

serve::InstrumentFacts OpenForServing(const Arguments &arguments) {
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  const ImageBytes image = PrepareCalibration(saved, /*sendsTones=*/true);
  return {OpenedDeviceSerial(), VARNEL_VERSION, image, ExportedCalibrationComplete()};
}

void WarnIfReachable(const serve::ServerOptions &options) {
  if (options.address.isLoopback()) return;
  std::cerr << "varnel serve: warning: listening on "
            << serve::AddressText(options.address, options.port)
            << ", beyond this machine. SCPI has no authentication: whoever reaches the port "
               "controls the instrument"
            << (options.allowed.empty() ? "; limit it with --allow.\n" : " (within --allow).\n");
}

int RunServe(const Arguments &arguments) {
  const serve::ServerOptions options = serve::ReadServerOptions(arguments);
  serve::InstrumentFacts facts = OpenForServing(arguments);
  // Blocked before any thread starts, so that every thread leaves them to the descriptor.
  const StopSignals stop;
  const SignalDescriptor stopSignals(stop);
  int argc = 1;
  char name[] = "varnel";
  char *argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  serve::InstrumentWorker worker([&application](serve::InstrumentWorker::Completion completion) {
    QMetaObject::invokeMethod(&application, std::move(completion), Qt::QueuedConnection);
  });
  const std::string serial = facts.serial;
  serve::VarnelDevice device(std::move(facts), worker, serve::SetToneThroughLibrary);
  serve::ScpiServer server(options, device);
  device.onToneDone = [&server] { server.DeviceChanged(); };
  WarnIfReachable(options);
  if (const std::string error = server.Listen(); !error.empty()) {
    throw CommandError("cannot listen on " + serve::AddressText(options.address, options.port) +
                       ": " + error + ".");
  }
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
  return kExitOk;
}

}  // namespace

const Command kServeCommand{
    .name = "serve",
    .synopsis =
        "[--listen HOST:PORT] [--allow ADDR[/BITS]]... [--max-clients N] [--image FILE] "
        "[--quiet]",
    .summary = "remote control over SCPI (TCP), for lab automation",
    .details =
        "Serves the instrument to SCPI clients (PyVISA: TCPIP0::HOST::PORT::SOCKET, messages\n"
        "ending in a newline). Reads the calibration once, then takes any number of\n"
        "connections, one after the other on the one instrument; queries that need no\n"
        "instrument are answered at once, even while a tone is being set. Ctrl-C or SIGTERM\n"
        "stops it (exit status 0); the instrument keeps its last tone.\n"
        "\n"
        "  --listen HOST:PORT  where to listen (default 127.0.0.1:5025; port 0 takes a free\n"
        "                      one). Anything but loopback draws a warning: SCPI has no\n"
        "                      authentication.\n"
        "  --allow ADDR[/BITS] let only these addresses connect (any number of times);\n"
        "                      others are closed at once and logged\n"
        "  --max-clients N     connections at once (default 8); more are closed and logged\n"
        "  --quiet             no log lines (connections and errors) on stderr\n"
        "\n"
        "Commands: *IDN? *RST *TST? *CLS *ESE *ESR? *SRE *STB? *OPC *OPC? *WAI,\n"
        "[SOURce:]FREQuency[:CW|:FIXed] <value>[HZ|KHZ|MHZ|GHZ] and ?, in Hz, 0 to 4414.99999 "
        "MHz;\n"
        "[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude] <value>[DBM] and ?, within the levels\n"
        "the calibration reaches at the frequency; TONE:CODE? and TONE:LEVel? (the attenuator\n"
        "code and the predicted level of the present tone); CALibration:DATA? (the 4096-byte\n"
        "image as #44096...); sweeps and lists: FREQuency:MODE and POWer:MODE CW|SWEep|LIST,\n"
        "FREQuency:STARt|STOP|STEP, POWer:STARt|STOP|STEP (whole dBm), SWEep:DWELl,\n"
        "SWEep:POINts?, LIST:FREQuency, LIST:POWer and LIST:DWELl (one value serves every\n"
        "point), LIST:POINts?, INITiate, INITiate:CONTinuous ON|OFF, ABORt, with the window's\n"
        "stepping rules; INIT;*OPC? answers when a single sweep has ended (operation status\n"
        "bit 3 is set while one runs); SYSTem:ERRor[:NEXT]? SYSTem:ERRor:COUNt? SYSTem:VERSion?;\n"
        "STATus:OPERation[:EVENt]? :CONDition? :ENABle, STATus:PRESet. MIN, MAX and DEF stand\n"
        "for numbers. Anything else is an error in the connection's queue (SYSTem:ERRor?).\n"
        "\n"
        "Unlike the window, which passes a frequency to the library as a 32-bit float (above\n"
        "16.8 MHz rounded to 24 bits), the server tunes in exact 10 Hz steps over the whole\n"
        "band, the frequency rounded to the nearest 10 Hz, and takes levels in fractions of a\n"
        "dBm.\n",
    .footer = kImageHelp,
    .options = kServeOptions,
    .minPositionals = 0,
    .maxPositionals = 0,
    .run = RunServe,
};

}  // namespace varnel::cli
