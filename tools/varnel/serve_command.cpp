// varnel serve: the instrument under remote control (SCPI over TCP) for lab automation. The server
// is a program of its own (server/); this is its entry from the command line, which also lends it
// the tool's way of opening the instrument (--device, the tool's messages when none is found).
#include "command.h"
#include "errors.h"
#include "image_file.h"
#include "linked_instrument.h"
#include "run_server.h"
#include "serve_arguments.h"
#include "server_help.h"

namespace varnel::cli {
namespace {

int RunServe(const Arguments &commandLine) {
  // With --instance, the configuration file gives the options and the serial chooses the device.
  const std::optional<Arguments> instance = InstanceArguments(
      commandLine, kServeOptions, [](const Arguments &line) { CheckedServerOptions(line); });
  if (!instance) return kExitOk;
  if (const auto serial = commandLine.Value(kInstanceOption)) ChooseDevice(*serial);
  const serve::InstrumentAccess instrument{
      .openWithCalibration =
          [](InstrumentLink &link, const std::optional<ImageBytes> &saved) {
            return PrepareCalibration(link, saved, /*sendsTones=*/true);
          },
      .serial = OpenedDeviceSerial,
  };
  try {
    return serve::RunServer(ServeArgumentsOf(*instance), instrument);
  } catch (const serve::OptionError &error) {
    throw UsageError(error.what());
  }
}

}  // namespace

const Command kServeCommand{
    .name = "serve",
    .synopsis =
        "[--listen HOST:PORT] [--allow ADDR[/BITS]]... [--max-clients N] "
        "[--idle-timeout SECONDS] [--image FILE] [--device SERIAL] [--quiet] "
        "[--no-realtime]\n"
        "       varnel serve --instance SERIAL [--config FILE]",
    .summary = "remote control over SCPI (TCP), for lab automation",
    .details = serve::kServerHelp,
    .footer = kImageHelp,
    .options = kServeOptions,
    .minPositionals = 0,
    .maxPositionals = 0,
    .run = RunServe,
};

}  // namespace varnel::cli
