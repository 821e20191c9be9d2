/*
 * Turns the parsed `varnel serve` command line into the server's ServeArguments and reads them
 * with the server's own reader, reporting its OptionError as the tool's UsageError.
 */
#include "serve_arguments.h"

#include "errors.h"

namespace varnel::cli {

serve::ServeArguments ServeArgumentsOf(const Arguments &arguments) {
  // No value is checked here; ReadServerOptions does that.
  return {.listen = arguments.Value("listen"),
          .allow = arguments.Values("allow"),
          .maxClients = arguments.Value("max-clients"),
          .idleTimeout = arguments.Value("idle-timeout"),
          .image = arguments.Value(kImageOption.name),
          .quiet = arguments.Has("quiet"),
          .noRealtime = arguments.Has("no-realtime")};
}

serve::ServerOptions CheckedServerOptions(const Arguments &arguments) {
  try {
    return serve::ReadServerOptions(ServeArgumentsOf(arguments));
  } catch (const serve::OptionError &error) {
    throw UsageError(error.what());
  }
}

}  // namespace varnel::cli
