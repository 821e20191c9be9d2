/*
 * Turns rules, one per serial number plus an optional "*" rule, into each instrument's server
 * options and port. Of merges every rule over the defaults and records the ports that named rules
 * give, so the "*" rule's instruments never take them. OptionsFor then picks a rule, reads its
 * options and, for the "*" rule, moves up to the first port neither named nor taken, recording it
 * in taken_. Release removes a port from taken_ so that a later instrument may reuse it. Port 0
 * (any free port) is never recorded.
 */
#include "serve_plan.h"

#include <algorithm>

namespace varnel::serve {

ServePlan ServePlan::Everything(ServeArguments arguments) { return Of({}, arguments); }

ServePlan ServePlan::Of(std::vector<InstrumentRule> rules, const ServeArguments &defaults) {
  ServePlan plan;
  // With no rules, one "*" rule with no options of its own is added, so after the merge below
  // every instrument is served with the defaults alone.
  if (rules.empty()) rules.push_back({std::string(kAnyInstrument), {}});
  for (InstrumentRule &rule : rules) {
    rule.arguments = WithDefaults(rule.arguments, defaults);
    // The "*" rule's port is only where its search starts, so it is not reserved.
    if (rule.serial == kAnyInstrument) continue;
    // ReadServerOptions may throw OptionError here, so a named rule with an unreadable option
    // fails the whole plan.
    const std::uint16_t port = ReadServerOptions(rule.arguments).port;
    if (port != 0) plan.namedPorts_.insert(port);
  }
  plan.rules_ = std::move(rules);
  return plan;
}

const InstrumentRule *ServePlan::RuleFor(std::string_view serial) const {
  const auto own = std::ranges::find(rules_, serial, &InstrumentRule::serial);
  if (own != rules_.end()) return &*own;
  const auto any = std::ranges::find(rules_, kAnyInstrument, &InstrumentRule::serial);
  return any != rules_.end() ? &*any : nullptr;
}

std::optional<InstrumentOptions> ServePlan::OptionsFor(const std::string &serial) {
  const InstrumentRule *rule = RuleFor(serial);
  if (rule == nullptr) return std::nullopt;
  ServerOptions options = ReadServerOptions(rule->arguments);
  // Example: "*" listens on 5025 and a rule names 5026. The first other instrument gets 5025; the
  // next skips 5025 (taken) and 5026 (named) and gets 5027.
  if (rule->serial == kAnyInstrument) options.port = FreePortFrom(options.port);
  if (options.port != 0) taken_.insert(options.port);
  options.instrument = serial;
  return InstrumentOptions{options, rule->arguments.image, !rule->arguments.noRealtime};
}

void ServePlan::Release(std::uint16_t port) { taken_.erase(port); }

std::uint16_t ServePlan::FreePortFrom(std::uint16_t first) const {
  if (first == 0) return 0;
  // A 32-bit counter, so that stepping past 0xffff ends the loop instead of wrapping to 0.
  std::uint32_t port = first;
  while (port <= 0xffff && (namedPorts_.contains(static_cast<std::uint16_t>(port)) ||
                            taken_.contains(static_cast<std::uint16_t>(port)))) {
    ++port;
  }
  // Past the last port there is none to give: any free one is the best left.
  return port <= 0xffff ? static_cast<std::uint16_t>(port) : 0;
}

}  // namespace varnel::serve
