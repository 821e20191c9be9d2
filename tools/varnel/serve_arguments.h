// serve_arguments.h - the command line of `varnel serve` as the tool reads it, handed to the
// server in the server's own terms.
#pragma once

#include "arguments.h"
#include "command.h"
#include "serve_instances.h"
#include "serve_options.h"

namespace varnel::cli {

/// The options `varnel serve` takes, on its command line and on a line of serve.conf.
inline constexpr OptionSpec kServeOptions[] = {
    {"listen", true},      {"allow", true, true}, {"max-clients", true},  {"idle-timeout", true},
    kImageOption,          {"quiet", false},      {"no-realtime", false}, {kInstanceOption, true},
    {kConfigOption, true},
};

/// The server's options as they were written.
serve::ServeArguments ServeArgumentsOf(const Arguments &arguments);

/// The server's options read as the server reads them; throws UsageError naming the option the
/// server refuses and why.
serve::ServerOptions CheckedServerOptions(const Arguments &arguments);

}  // namespace varnel::cli
