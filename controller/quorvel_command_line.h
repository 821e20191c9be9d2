// The program's own command line: --version, and --connect HOST[:PORT] for an instrument that
// `varnel serve` holds. Qt's own options (-platform NAME, -display NAME, ...) begin with a single
// dash and are left to the application object.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/** Where a `varnel serve` listens. */
struct ServerAddress {
  std::string host;  // a name or an address; an IPv6 address without its brackets
  std::uint16_t port;
  /** "HOST:PORT", an IPv6 address in brackets: "[::1]:5025". */
  std::string Text() const;
  bool operator==(const ServerAddress &) const = default;
};

struct CommandLine {
  bool version = false;
  std::optional<ServerAddress> connect;
};

/** A command line the program cannot run with: the message names the word and what is wrong. */
struct CommandLineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr char kUsage[] =
    "usage: Quorvel [--connect HOST[:PORT]]\n"
    "       Quorvel --version\n";

/** "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT"; without a port, the one `varnel serve` listens
 *  on by default (5025). Throws CommandLineError. */
ServerAddress ReadServerAddress(std::string_view text);

/** The words after the program's name. Throws CommandLineError. */
CommandLine ReadCommandLine(const std::vector<std::string_view> &words);

}  // namespace quorvel
