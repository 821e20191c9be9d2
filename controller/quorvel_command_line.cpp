/*
 * ReadCommandLine walks the words after the program name into a CommandLine. --version sets a
 * flag, and --connect, as its own word or with '=', may appear once and is parsed by
 * ReadServerAddress. Single-dash words are passed over together with a following value, for Qt.
 * Any other word throws CommandLineError naming it. An address without a port gets
 * scpi::kRawSocketPort.
 */
#include "quorvel_command_line.h"

#include <charconv>

#include "scpi/raw_socket_port.h"

namespace quorvel {
namespace {

constexpr std::string_view kConnect = "--connect";
constexpr std::string_view kVersion = "--version";

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// from_chars must consume the whole text: in "50x" it stops at 'x', "-1" yields no unsigned value,
// and 0 or 70000 fall outside the range.
std::uint16_t ReadPort(std::string_view text, std::string_view address) {
  unsigned value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || status != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535) {
    throw CommandLineError("--connect " + std::string(address) +
                           ": the port must be a whole number from 1 to 65535, not " +
                           Quoted(text) + ".");
  }
  return static_cast<std::uint16_t>(value);
}

// "[v6]" or "[v6]:port": the brackets keep the address's colons apart from the port's.
ServerAddress ReadBracketed(std::string_view text) {
  const std::size_t close = text.find(']');
  // A close at index 1 means "[]", which names no host.
  if (close == std::string_view::npos || close == 1) {
    throw CommandLineError("--connect " + std::string(text) +
                           ": an IPv6 address goes in brackets, such as [::1]:5025.");
  }
  const std::string_view rest = text.substr(close + 1);
  if (!rest.empty() && rest.front() != ':') {
    throw CommandLineError("--connect " + std::string(text) +
                           ": only :PORT may follow the bracketed address.");
  }
  // substr(1) drops the colon, so "[::1]:" leaves an empty port that ReadPort rejects.
  const std::uint16_t port = rest.empty() ? scpi::kRawSocketPort : ReadPort(rest.substr(1), text);
  // "[::1]:5025" gives close 4, host "::1" and port 5025.
  return {std::string(text.substr(1, close - 1)), port};
}

}  // namespace

std::string ServerAddress::Text() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

ServerAddress ReadServerAddress(std::string_view text) {
  if (text.starts_with('[')) return ReadBracketed(text);
  const std::size_t colon = text.find(':');
  // Two or more colons cannot be split into host and port. With no colon at all, find and rfind
  // both return npos, and the check passes.
  if (colon != text.rfind(':')) {
    throw CommandLineError("--connect " + std::string(text) +
                           ": an IPv6 address goes in brackets, such as [::1]:5025.");
  }
  // With no colon, substr(0, npos) keeps the whole text as the host.
  const std::string_view host = text.substr(0, colon);
  if (host.empty()) {
    throw CommandLineError("--connect " + Quoted(text) +
                           " names no host: give HOST or HOST:PORT, such as 127.0.0.1:5025.");
  }
  if (colon == std::string_view::npos) return {std::string(host), scpi::kRawSocketPort};
  return {std::string(host), ReadPort(text.substr(colon + 1), text)};
}

CommandLine ReadCommandLine(const std::vector<std::string_view> &words) {
  CommandLine line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == kVersion) {
      line.version = true;
    } else if (word == kConnect || word.starts_with(std::string(kConnect) + "=")) {
      if (line.connect) throw CommandLineError("--connect is given twice.");
      if (word == kConnect && i + 1 == words.size())
        throw CommandLineError("--connect needs HOST[:PORT], such as 127.0.0.1:5025.");
      // words[++i] consumes the value word, so the loop does not read it again. For "--connect=x"
      // the value starts after the '='.
      line.connect =
          ReadServerAddress(word == kConnect ? words[++i] : word.substr(kConnect.size() + 1));
    } else if (word.starts_with("--")) {
      throw CommandLineError("unknown option " + Quoted(word) + ".");
    } else if (word.starts_with('-')) {
      // Qt's own option, with its value when one follows.
      if (i + 1 < words.size() && !words[i + 1].starts_with('-')) ++i;
    } else {
      throw CommandLineError("unexpected word " + Quoted(word) + ": Quorvel opens no file.");
    }
  }
  return line;
}

}  // namespace quorvel
