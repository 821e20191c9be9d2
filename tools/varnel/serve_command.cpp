// varnel serve: the instrument under remote control (SCPI over TCP) for lab automation. The server
// is a program of its own (server/); this is its entry from the command line, which also lends it
// the tool's way of opening the instrument (--device, the tool's messages when none is found).
#include "command.h"
#include "errors.h"
#include "image_file.h"
#include "linked_instrument.h"
#include "run_server.h"
#include "server_help.h"

namespace varnel::cli {
namespace {

constexpr OptionSpec kServeOptions[] = {
    {"listen", true},       {"allow", true, true}, {"max-clients", true},
    {"idle-timeout", true}, kImageOption,          {"quiet", false},
};

serve::ServeArguments ServeArgumentsOf(const Arguments &arguments) {
  return {.listen = arguments.Value("listen"),
          .allow = arguments.Values("allow"),
          .maxClients = arguments.Value("max-clients"),
          .idleTimeout = arguments.Value("idle-timeout"),
          .image = arguments.Value("image"),
          .quiet = arguments.Has("quiet")};
}

int RunServe(const Arguments &arguments) {
  const serve::InstrumentAccess instrument{
      .openWithCalibration =
          [](const std::optional<ImageBytes> &saved) {
            return PrepareCalibration(saved, /*sendsTones=*/true);
          },
      .serial = OpenedDeviceSerial,
  };
  try {
    return serve::RunServer(ServeArgumentsOf(arguments), instrument);
  } catch (const serve::OptionError &error) {
    throw UsageError(error.what());
  }
}

}  // namespace

const Command kServeCommand{
    .name = "serve",
    .synopsis =
        "[--listen HOST:PORT] [--allow ADDR[/BITS]]... [--max-clients N] "
        "[--idle-timeout SECONDS] [--image FILE] [--quiet]",
    .summary = "remote control over SCPI (TCP), for lab automation",
    .details = serve::kServerHelp,
    .footer = kImageHelp,
    .options = kServeOptions,
    .minPositionals = 0,
    .maxPositionals = 0,
    .run = RunServe,
};

}  // namespace varnel::cli
