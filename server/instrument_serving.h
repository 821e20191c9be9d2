// instrument_serving.h - one instrument served: its own port and clients, its own link, worker
// thread, settings, saved states and status. Whatever happens to one instrument (a sweep, an
// unplug) reaches its own clients only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "instrument_link.h"
#include "instrument_worker.h"
#include "queued_calls.h"
#include "scpi_server.h"
#include "serve_plan.h"
#include "varnel_device.h"

namespace varnel::serve {

class InstrumentServing {
 public:
  /// Its worker runs at once (at real-time priority where asked and allowed); its completions
  /// run on the thread of `ownThread`, which must outlive it.
  InstrumentServing(InstrumentOptions options, QueuedCalls &ownThread);
  /// Stop().
  ~InstrumentServing();
  InstrumentServing(const InstrumentServing &) = delete;
  InstrumentServing &operator=(const InstrumentServing &) = delete;

  /// Takes its port; clients that connect wait until Serve. \returns an empty text, or why not.
  std::string Listen();
  /// Serves the instrument `facts` describe, through Link(), which is open to it.
  void Serve(InstrumentFacts facts, LookPace pace);
  /// Ends the clients' connections (what was to be sent is sent), any sweep after the tone in
  /// hand, and the worker; the instrument keeps the last tone.
  void Stop();

  const InstrumentOptions &options() const { return options_; }
  /// "127.0.0.1:5025", once it listens.
  std::string Where() const { return server_.Where(); }
  /// The serial number of the instrument served (before Serve: the one it is for, if known).
  const std::string &Serial() const { return serial_; }
  /// Whether Serve was called: the instrument is being served.
  bool Serving() const { return device_ != nullptr; }
  /// Whether the instrument is served and away (its USB link lost and not back yet).
  bool Away() const;
  InstrumentLink &Link() { return link_; }
  InstrumentWorker &Worker() { return worker_; }

  /// A USB device of its kind was plugged in: look for the instrument now if it is away.
  void InstrumentMayBeBack(const std::string &what);
  /// One line in the log, naming the instrument.
  void Log(const std::string &line) const { server_.Log(line); }

  /// Called on the owning thread when the instrument was lost or came back.
  std::function<void()> onLinkChange;

 private:
  InstrumentOptions options_;
  std::string serial_;
  ScpiServer server_;
  InstrumentLink link_;  // outlives the worker, which drives it
  InstrumentWorker worker_;
  std::unique_ptr<VarnelDevice> device_;
};

}  // namespace varnel::serve
