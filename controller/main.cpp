// Quorvel: the desktop program of the RF signal source. Its application name, the caption of its
// message boxes and the last part of its settings location, is the name of its program file.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "message_boxes.h"
#include "profile_store.h"
#include "quorvel_app.h"
#include "quorvel_command_line.h"
#include "scpi/raw_socket_port.h"
#include "served_instrument.h"
#include "tick_clock.h"
#include "varnel_instrument.h"
#include "varnel_version.h"

namespace {

constexpr int kExitUsage = 2;

// Where the offer looks when the USB gives no instrument: a server on this PC, as it listens by
// default.
const quorvel::ServerAddress kLocalServer{"127.0.0.1", scpi::kRawSocketPort};

}  // namespace

int main(int argc, char *argv[]) {
  // Read before anything else: neither a display nor the instrument is needed to refuse it.
  quorvel::CommandLine line;
  try {
    line = quorvel::ReadCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const quorvel::CommandLineError &error) {
    std::fprintf(stderr, "Quorvel: %s\n%s", error.what(), quorvel::kUsage);
    return kExitUsage;
  }
  if (line.version) {
    std::printf("Quorvel " VARNEL_VERSION "\n");
    return 0;
  }
  QApplication application(argc, argv);
  std::unique_ptr<Instrument> instrument;
  if (line.connect) {
    instrument = std::make_unique<ServedInstrument>(*line.connect);
  } else {
    instrument = std::make_unique<VarnelInstrument>();
  }
  ServedInstrument localServer(kLocalServer);
  platform::QtMessageBoxes messages;
  platform::IniProfileStore profile;
  platform::SteadyTickClock clock;
  CQuorvelApp app({*instrument, messages, profile}, clock, line.connect ? nullptr : &localServer);
  app.InitInstance();
  return app.ExitCode();
}
