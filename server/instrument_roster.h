// instrument_roster.h - every instrument one `varnel serve` holds, and the look for those it does
// not hold yet: each device the driver lists that the plan serves gets an InstrumentServing, its
// port taken at once and its calibration read (or loaded) on its own worker, so that one
// instrument's 5 s read holds up neither the others nor the connections.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instrument_serving.h"
#include "queued_calls.h"
#include "serve_plan.h"

namespace varnel::serve {

class InstrumentRoster {
 public:
  using Log = std::function<void(const std::string &line)>;

  /// Serves what `plan` says (nothing: only what is added); the servings' completions run on the
  /// thread of `ownThread`, which must outlive the roster.
  InstrumentRoster(std::optional<ServePlan> plan, QueuedCalls &ownThread, Log log);
  ~InstrumentRoster();
  InstrumentRoster(const InstrumentRoster &) = delete;
  InstrumentRoster &operator=(const InstrumentRoster &) = delete;

  /// Holds one instrument served with `options`, which the caller opens and serves itself.
  InstrumentServing &Add(InstrumentOptions options);

  /// What a look for new instruments did.
  struct Look {
    std::size_t started = 0;
    /// "cannot listen on HOST:PORT for the instrument S: why", one for each port not had.
    std::vector<std::string> portsNotHad;
  };
  /// Has the driver list its devices, and starts serving each listed serial number the plan
  /// serves and the roster does not hold yet (in serial-number order, which gives the ports):
  /// every port is taken before any instrument is touched.
  Look LookForNew();
  /// A USB device of the instruments' kind was plugged in: a lost instrument may be back, or a
  /// new one here.
  void InstrumentMayHaveArrived(const std::string &what);
  /// Stops serving every instrument.
  void StopAll();

  /// How lost and new instruments are looked for.
  LookPace pace = kLookingEverySecond;
  /// Called when an instrument was taken, given up, lost or back.
  std::function<void()> onChange;

  /// One instrument held: its serial, where it is served, and whether it is away.
  struct Held {
    std::string serial;
    std::string where;
    bool serving;  // false while its calibration is read
    bool away;
  };
  std::vector<Held> Holding() const;

 private:
  /// Takes the port for `serial`. \returns the serving, or nothing when the plan serves it not
  /// or the port could not be had (`look` then says why).
  InstrumentServing *Listen(const std::string &serial, Look &look);
  /// Opens the instrument of `serving` on its worker, its calibration read or loaded there.
  void Open(InstrumentServing &serving);
  /// What the open on the worker found, on the owning thread.
  void Opened(const std::string &serial, std::optional<InstrumentFacts> facts,
              const std::string &whyNot);
  /// Gives up `serial` (the port goes back to the plan); a later look tries it again.
  void Drop(const std::string &serial);
  void Changed() const;

  std::optional<ServePlan> plan_;
  QueuedCalls &ownThread_;
  QObject lifetime_;  // the dropped are destroyed from its event while the roster lives
  Log log_;
  std::map<std::string, std::unique_ptr<InstrumentServing>> held_;
  std::vector<std::unique_ptr<InstrumentServing>> dropped_;  // destroyed out of their own calls
  std::set<std::string> notServed_;   // told once: no rule, or its port could not be had
  std::set<std::string> failedOnce_;  // its failure to open was logged; said once until it opens
  bool toldOfSerialless_ = false;
};

}  // namespace varnel::serve
