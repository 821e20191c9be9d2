// varnel serve: the instrument under remote control (SCPI over TCP) for lab automation. The server
// is a program of its own (server/); this is its entry from the command line, which also lends it
// the tool's way of opening the instrument (--device, the tool's messages when none is found).
#include <filesystem>
#include <iostream>

#include "command.h"
#include "errors.h"
#include "image_file.h"
#include "linked_instrument.h"
#include "run_server.h"
#include "serve_arguments.h"
#include "server_help.h"

namespace varnel::cli {
namespace {

void CheckLine(const Arguments &line) { CheckedServerOptions(line); }

/// The rules of the file `path`: one for each of its lines; none when there is no such file.
std::vector<serve::InstrumentRule> RulesOf(const std::string &path) {
  // A file that cannot even be looked at is read below, which names the cause.
  std::error_code lookedAt;
  if (!std::filesystem::exists(path, lookedAt) && !lookedAt) {
    std::cerr << "varnel serve: " << path << " does not exist: every instrument is served\n";
    return {};
  }
  const ServeInstances lines = ServeInstances::Read(path, kServeOptions, CheckLine);
  std::vector<serve::InstrumentRule> rules;
  for (const ServedInstance &line : lines.instances()) {
    const std::vector<std::string_view> words(line.words.begin(), line.words.end());
    rules.push_back({line.serial, ServeArgumentsOf(Arguments::Parse(words, kServeOptions))});
  }
  return rules;
}

/// Every instrument, or those the file --config names, with the command line's options as the
/// defaults of each.
serve::ServePlan PlanOf(const Arguments &commandLine) {
  const serve::ServeArguments defaults = ServeArgumentsOf(commandLine);
  const std::optional<std::string> config = commandLine.Value(kConfigOption);
  try {
    if (!config) return serve::ServePlan::Everything(defaults);
    return serve::ServePlan::Of(RulesOf(*config), defaults);
  } catch (const serve::OptionError &error) {
    throw UsageError(error.what());
  }
}

/// One instrument, as the tool opens it (the chosen device, else device 0).
int ServeOne(const Arguments &arguments) {
  const serve::InstrumentAccess instrument{
      .openWithCalibration =
          [](InstrumentLink &link, const std::optional<ImageBytes> &saved) {
            return PrepareCalibration(link, saved, /*sendsTones=*/true);
          },
      .serial = OpenedDeviceSerial,
  };
  return serve::RunServer(ServeArgumentsOf(arguments), instrument);
}

// --instance, --device and --image serve one instrument, as they always have (a service's
// options written for one instrument keep serving it); otherwise one server serves every
// instrument.
int RunServe(const Arguments &commandLine) {
  try {
    if (commandLine.Has(kInstanceOption)) {
      // The configuration file gives the options and the serial chooses the device.
      const std::optional<Arguments> instance =
          InstanceArguments(commandLine, kServeOptions, CheckLine);
      if (!instance) return kExitOk;
      ChooseDevice(*commandLine.Value(kInstanceOption));
      return ServeOne(*instance);
    }
    if (DeviceChosen() || commandLine.Has(kImageOption.name)) {
      if (const std::optional<std::string> config = commandLine.Value(kConfigOption)) {
        std::cerr << "varnel serve: --device and --image serve one instrument alone; the lines of "
                  << *config << " are not read\n";
      }
      return ServeOne(commandLine);
    }
    serve::ServePlan plan = PlanOf(commandLine);
    RequireDriver();  // a driver that cannot be loaded is said once, and nothing is served
    return serve::RunServerForAll(std::move(plan), commandLine.Has("quiet"));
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
        "[--no-realtime] [--config FILE]\n"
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
