/*
 * Turns the text of the serve arguments into ServerOptions and checks each value on the way.
 * --listen is split into host and port, each --allow becomes a subnet with its prefix length, and
 * client counts and idle timeouts must be bounded whole numbers. Bad text throws OptionError
 * naming the option. WithDefaults lays the command line's arguments over a set of defaults.
 */
#include "serve_options.h"

#include <charconv>
#include <string>

namespace varnel::serve {
namespace {

constexpr std::size_t kMostClients = 1000;
constexpr unsigned long kLongestIdleTimeout = 7 * 24 * 3600;  // a week

unsigned long WholeNumber(std::string_view text, unsigned long max, const std::string &what) {
  unsigned long value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits filling the whole text pass: "", "12x", "-1", values from_chars finds out of
  // range, and values above `max` all throw.
  if (text.empty() || status != std::errc() || end != text.data() + text.size() || value > max) {
    throw OptionError(what + " must be a whole number from 0 to " + std::to_string(max) +
                      ", not '" + std::string(text) + "'.");
  }
  return value;
}

QHostAddress HostAddress(std::string_view text, const std::string &what) {
  // The one host name taken; setAddress reads numeric addresses only.
  if (text == "localhost") return QHostAddress(QHostAddress::LocalHost);
  QHostAddress address;
  if (!address.setAddress(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))) {
    throw OptionError(what + ": '" + std::string(text) + "' is not an IPv4 or IPv6 address.");
  }
  return address;
}

void ReadListen(std::string_view text, ServerOptions &options) {
  // The last colon, so an IPv6 host keeps its own colons: "[::1]:5025" gives "[::1]", brackets
  // then stripped, and port 5025.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    throw OptionError("--listen takes HOST:PORT, such as 127.0.0.1:5025 or [::1]:5025.");
  }
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  options.address = HostAddress(host, "--listen");
  options.port =
      static_cast<quint16>(WholeNumber(text.substr(colon + 1), 65535, "--listen's port"));
}

std::pair<QHostAddress, int> ReadSubnet(std::string_view text) {
  const std::size_t slash = text.find('/');
  const QHostAddress address = HostAddress(text.substr(0, slash), "--allow");
  const int fullLength = address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32;
  // Without a slash the subnet is that single address: 32 bits for IPv4, 128 for IPv6.
  if (slash == std::string_view::npos) return {address, fullLength};
  const auto bits = static_cast<int>(WholeNumber(
      text.substr(slash + 1), static_cast<unsigned long>(fullLength), "--allow's prefix length"));
  return {address, bits};
}

}  // namespace

ServeArguments WithDefaults(const ServeArguments &line, const ServeArguments &defaults) {
  ServeArguments merged = line;
  if (!merged.listen) merged.listen = defaults.listen;
  // A command line's --allow list replaces the defaults' list whole rather than adding to it.
  if (merged.allow.empty()) merged.allow = defaults.allow;
  if (!merged.maxClients) merged.maxClients = defaults.maxClients;
  if (!merged.idleTimeout) merged.idleTimeout = defaults.idleTimeout;
  // Flags are OR'd, so a default that sets one cannot be turned off from the line.
  merged.quiet = line.quiet || defaults.quiet;
  merged.noRealtime = line.noRealtime || defaults.noRealtime;
  return merged;
}

ServerOptions ReadServerOptions(const ServeArguments &arguments) {
  ServerOptions options;
  if (arguments.listen) ReadListen(*arguments.listen, options);
  for (const std::string &subnet : arguments.allow) {
    options.allowed.push_back(ReadSubnet(subnet));
  }
  if (arguments.maxClients) {
    options.maxClients = WholeNumber(*arguments.maxClients, kMostClients, "--max-clients");
    // 0 passes WholeNumber's range but would admit no one.
    if (options.maxClients == 0) throw OptionError("--max-clients must be at least 1.");
  }
  if (arguments.idleTimeout) {
    options.idleTimeout = std::chrono::seconds(
        WholeNumber(*arguments.idleTimeout, kLongestIdleTimeout, "--idle-timeout"));
  }
  options.quiet = arguments.quiet;
  return options;
}

}  // namespace varnel::serve
