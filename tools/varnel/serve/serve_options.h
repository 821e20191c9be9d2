// serve_options.h - the command line of `varnel serve` read into the server's options.
#pragma once

#include <string_view>

#include "arguments.h"
#include "scpi_server.h"

namespace varnel::serve {

/// --listen HOST:PORT ("127.0.0.1:5025", "[::1]:5025", "0.0.0.0:5025", "localhost:5025"; port 0
/// takes any free one), --allow ADDR[/BITS] (any number), --max-clients N, --idle-timeout
/// SECONDS (0: never), --quiet.
/// Throws cli::UsageError naming the option and what is wrong with it.
ServerOptions ReadServerOptions(const cli::Arguments &arguments);

}  // namespace varnel::serve
