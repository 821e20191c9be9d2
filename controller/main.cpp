// Quorvel: the desktop program of the RF signal source. Its application name, the caption of its
// message boxes and the last part of its settings location, is the name of its program file.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "message_boxes.h"
#include "profile_store.h"
#include "quorvel_app.h"
#include "tick_clock.h"
#include "varnel_instrument.h"
#include "varnel_version.h"

int main(int argc, char *argv[]) {
  // Answered before anything else: no display is needed and the instrument is left alone.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Quorvel " VARNEL_VERSION "\n");
    return 0;
  }
  QApplication application(argc, argv);
  VarnelInstrument instrument;
  platform::QtMessageBoxes messages;
  platform::IniProfileStore profile;
  platform::SteadyTickClock clock;
  CQuorvelApp app({instrument, messages, profile}, clock);
  app.InitInstance();
  return app.ExitCode();
}
