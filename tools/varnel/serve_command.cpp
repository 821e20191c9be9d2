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
#include "queued_calls.h"
#include "serve/instrument_tone.h"
#include "serve/instrument_worker.h"
#include "serve/scpi_server.h"
#include "serve/serve_options.h"
#include "serve/varnel_device.h"
#include "serve_instances.h"
#include "stop_signals.h"
#include "varnel_version.h"

namespace varnel::cli {
namespace {

constexpr OptionSpec kServeOptions[] = {
    {"listen", true}, {"allow", true, true}, {"max-clients", true},   {"idle-timeout", true},
    kImageOption,     {"quiet", false},      {kInstanceOption, true}, {kConfigOption, true},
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

serve::InstrumentFacts OpenForServing(const Arguments &arguments, bool quiet) {
  const std::optional<ImageBytes> saved = ReadImageOption(arguments);
  // The read takes seconds; a log or a service manager should see why nothing answers yet.
  if (!saved && !quiet) {
    std::cerr << "varnel serve: reading the calibration memory of the instrument (about 5 s; "
                 "--image FILE skips it)\n";
  }
  const ImageBytes image = PrepareCalibration(saved, /*sendsTones=*/true);
  return {OpenedDeviceSerial(), VARNEL_VERSION, image, LinkCalibrationComplete()};
}

void WarnIfReachable(const serve::ServerOptions &options) {
  if (options.address.isLoopback()) return;
  std::cerr << "varnel serve: warning: listening on "
            << serve::AddressText(options.address, options.port)
            << ", beyond this machine. SCPI has no authentication: whoever reaches the port "
               "controls the instrument"
            << (options.allowed.empty() ? "; limit it with --allow.\n" : " (within --allow).\n");
}

// The port is taken first: a server that cannot listen says so before it touches the instrument.
int RunServe(const Arguments &commandLine) {
  const std::optional<Arguments> instance = InstanceArguments(
      commandLine, kServeOptions, [](const Arguments &line) { serve::ReadServerOptions(line); });
  if (!instance) return kExitOk;
  if (const auto serial = commandLine.Value(kInstanceOption)) ChooseDevice(*serial);
  const Arguments &arguments = *instance;
  const serve::ServerOptions options = serve::ReadServerOptions(arguments);
  // Blocked before any thread starts, so that every thread leaves them to the descriptor.
  const StopSignals stop;
  const SignalDescriptor stopSignals(stop);
  int argc = 1;
  char name[] = "varnel";
  char *argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  serve::ScpiServer server(options);
  WarnIfReachable(options);
  if (const std::string error = server.Listen(); !error.empty()) {
    throw CommandError("cannot listen on " + serve::AddressText(options.address, options.port) +
                       ": " + error + ".");
  }
  serve::InstrumentFacts facts = OpenForServing(arguments, options.quiet);
  QueuedCalls onThisThread;  // outlives the worker, which posts to it until it is joined
  serve::InstrumentWorker worker([&onThisThread](serve::InstrumentWorker::Completion completion) {
    onThisThread.Post(std::move(completion));
  });
  const std::string serial = facts.serial;
  serve::VarnelDevice device(std::move(facts), worker, serve::SetToneThroughLibrary);
  device.onToneDone = [&server] { server.DeviceChanged(); };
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
  return kExitOk;
}

}  // namespace

const Command kServeCommand{
    .name = "serve",
    .synopsis =
        "[--listen HOST:PORT] [--allow ADDR[/BITS]]... [--max-clients N] "
        "[--idle-timeout SECONDS] [--image FILE] [--quiet]\n"
        "       varnel serve --instance SERIAL [--config FILE]",
    .summary = "remote control over SCPI (TCP), for lab automation",
    .details =
        "Serves the instrument to SCPI clients (PyVISA: TCPIP0::HOST::PORT::SOCKET, messages\n"
        "ending in a newline). Takes its port first (a port in use ends it before the\n"
        "instrument is touched), reads the calibration once (about 5 s, said on stderr;\n"
        "--image skips it), then takes connections, one after the other on the one\n"
        "instrument; queries that need no instrument are answered at once, even while a tone\n"
        "is being set. A client that closes its sending side still gets the answers of all\n"
        "it sent before. Ctrl-C or SIGTERM stops it (exit status 0); the instrument keeps its\n"
        "last tone.\n"
        "\n"
        "  --listen HOST:PORT  where to listen (default 127.0.0.1:5025; port 0 takes a free\n"
        "                      one). Anything but loopback draws a warning: SCPI has no\n"
        "                      authentication.\n"
        "  --allow ADDR[/BITS] let only these addresses connect (any number of times);\n"
        "                      others are closed at once and logged\n"
        "  --max-clients N     connections at once (default 8); more are closed and logged\n"
        "  --idle-timeout SECONDS\n"
        "                      close a connection that sent and was sent nothing for this\n"
        "                      long (default 600; 0: never), logged; one waiting for its\n"
        "                      commands (an *OPC? for a sweep) is not idle\n"
        "  --quiet             no log lines (connections and errors) on stderr\n"
        "  --instance SERIAL   serve the instrument with this serial number as the file\n"
        "                      /etc/varnel/serve.conf (or --config FILE) says: its port and\n"
        "                      options come from there, none from the command line. Its line\n"
        "                      is 'SERIAL [HOST:]PORT [OPTION]...' ('*' for a serial no line\n"
        "                      names; without one such a serial is not served: status 0). A\n"
        "                      wrong line ends it with status 2, naming file and line. The unit\n"
        "                      varnel-serve@SERIAL runs this when the instrument is plugged in.\n"
        "\n"
        "Commands (SYSTem:HELP:HEADers? lists them): *IDN? *RST *TST? *CLS *ESE *ESR? *SRE\n"
        "*STB? *OPC *OPC? *WAI, [SOURce:]FREQuency[:CW|:FIXed] <value>[HZ|KHZ|MHZ|GHZ] and ?,\n"
        "in whole Hz, 0 to 4414.99999 MHz; [SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]\n"
        "<value>[DBM] and ?, within the levels the calibration reaches at the frequency;\n"
        "TONE:CODE? and TONE:LEVel? (the attenuator code and the predicted level of the\n"
        "present tone); CALibration:DATA? (the 4096-byte image as #44096...); sweeps and\n"
        "lists: FREQuency:MODE and POWer:MODE CW|SWEep|LIST, FREQuency:STARt|STOP|STEP,\n"
        "POWer:STARt|STOP|STEP (whole dBm), SWEep:DWELl, SWEep:POINts?, LIST:FREQuency,\n"
        "LIST:POWer and LIST:DWELl (one value serves every point), LIST:POINts?, INITiate,\n"
        "INITiate:CONTinuous ON|OFF, ABORt (which ends continuous mode too), with the\n"
        "window's stepping rules; INIT;*OPC? answers when a single sweep has ended (operation\n"
        "status bit 3 is set while one runs); SYSTem:ERRor[:NEXT]? SYSTem:ERRor:COUNt?\n"
        "SYSTem:VERSion?; STATus:OPERation[:EVENt]? :CONDition? :ENABle,\n"
        "STATus:QUEStionable[:EVENt]? :CONDition? :ENABle, STATus:PRESet. MIN, MAX and DEF\n"
        "stand for numbers. Anything else is an error in the connection's queue (SYSTem:ERRor?).\n"
        "\n"
        "Every query answers: one that fails (LIST:FREQ? with no list) queues its error and\n"
        "answers 9.91E+37 in its place. Where a new frequency leaves the level asked for out\n"
        "of reach, the nearest goes out (-221): POW? keeps the level asked for, TONE:LEVel?\n"
        "gives the one that goes out, and questionable status bit 3 (power) is set until a\n"
        "tone's level is reached again. *TST? sends the last tone again and checks the\n"
        "calibration image: 0 passed, +1 the link failed, +2 the image is not whole or not\n"
        "plausible.\n"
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
