// serve_options.h - the command line of `varnel serve` read into the server's options.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scpi_server.h"

namespace varnel::serve {

/// The server's options as they were written, before they are read.
struct ServeArguments {
  std::optional<std::string> listen;       // --listen HOST:PORT
  std::vector<std::string> allow;          // --allow ADDR[/BITS], any number
  std::optional<std::string> maxClients;   // --max-clients N
  std::optional<std::string> idleTimeout;  // --idle-timeout SECONDS
  std::optional<std::string> image;        // --image FILE
  bool quiet = false;                      // --quiet
  bool noRealtime = false;                 // --no-realtime
};

/// An option that cannot be read: the message names the option and what is wrong with it.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// `line`'s options, and those of `defaults` it does not give (a line of serve.conf over the
/// command line's). The image is never a default: it is one instrument's.
ServeArguments WithDefaults(const ServeArguments &line, const ServeArguments &defaults);

/// --listen HOST:PORT ("127.0.0.1:5025", "[::1]:5025", "0.0.0.0:5025", "localhost:5025"; port 0
/// takes any free one), --allow ADDR[/BITS] (any number), --max-clients N, --idle-timeout
/// SECONDS (0: never), --quiet. Throws OptionError.
ServerOptions ReadServerOptions(const ServeArguments &arguments);

}  // namespace varnel::serve
