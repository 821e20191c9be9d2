// serve_plan.h - which instruments one `varnel serve` serves and how: a rule per serial number
// (a line of serve.conf), and one for every instrument no rule names. Each instrument gets its
// own port: a named one its rule's, the others the ports from their rule's upward, in the order
// they are first seen (at the start, serial-number order), skipping every port already given.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "serve_options.h"

namespace varnel::serve {

/// The serial of the rule for every instrument no other rule names.
inline constexpr std::string_view kAnyInstrument = "*";

struct InstrumentRule {
  std::string serial;  // or kAnyInstrument
  /// Its options; --listen gives the port (for kAnyInstrument, the first of its ports).
  ServeArguments arguments;
};

/// How one instrument is served.
struct InstrumentOptions {
  ServerOptions server;              // its port, its clients, its log's name for it
  std::optional<std::string> image;  // a saved calibration image in place of the read
  bool realtime = true;              // its worker paces at real-time priority where allowed
};

class ServePlan {
 public:
  /// Every instrument, on the ports from `arguments`'s --listen upward.
  static ServePlan Everything(ServeArguments arguments);
  /// The instruments `rules` name; none naming any: every instrument, with the options
  /// `defaults` gives.
  static ServePlan Of(std::vector<InstrumentRule> rules, const ServeArguments &defaults);

  /// How `serial` is served, with the port it is to take; nothing when no rule serves it. Throws
  /// OptionError as ReadServerOptions does.
  std::optional<InstrumentOptions> OptionsFor(const std::string &serial);
  /// The rule that serves `serial`: its own, else the one for any other; nullptr when none.
  const InstrumentRule *RuleFor(std::string_view serial) const;
  /// Gives `port` back once the instrument that had it is no longer served.
  void Release(std::uint16_t port);

 private:
  /// The first port from `first` up that no rule names and no instrument took; 0 stays 0 (any
  /// free port).
  std::uint16_t FreePortFrom(std::uint16_t first) const;

  std::vector<InstrumentRule> rules_;
  std::set<std::uint16_t> namedPorts_;
  std::set<std::uint16_t> taken_;
};

}  // namespace varnel::serve
