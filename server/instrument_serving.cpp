/*
 * Ties one instrument's server, link, worker and device together. Construction starts the worker,
 * whose completions are posted to the owning thread. Listen takes the port first, and Serve later
 * builds the VarnelDevice on the already-open link and hands it to the server. Stop closes the
 * server, ends any sweep, then stops the worker; the destructor calls it again.
 */
#include "instrument_serving.h"

#include <iostream>

#include "instrument_tone.h"
#include "link_check.h"

namespace varnel::serve {
namespace {

void WarnIfReachable(const ServerOptions &options) {
  // A loopback address gets no warning. Any other prints one, with advice to use --allow only when
  // no allow list was given.
  if (options.address.isLoopback()) return;
  std::cerr << "varnel serve: warning: listening on " << AddressText(options.address, options.port)
            << ", beyond this machine. SCPI has no authentication: whoever reaches the port "
               "controls the instrument"
            << (options.allowed.empty() ? "; limit it with --allow.\n" : " (within --allow).\n");
}

}  // namespace

InstrumentServing::InstrumentServing(InstrumentOptions options, QueuedCalls &ownThread)
    : options_(std::move(options)),
      serial_(options_.server.instrument),
      server_(options_.server),
      worker_([&ownThread](InstrumentWorker::Completion completion) {
        ownThread.Post(std::move(completion));
      }) {
  if (!options_.realtime) return;
  // A refused real-time request is only logged; the worker runs at normal priority.
  if (const std::string refusal = worker_.RunInRealtime(); !refusal.empty()) Log(refusal);
}

InstrumentServing::~InstrumentServing() { Stop(); }

std::string InstrumentServing::Listen() {
  WarnIfReachable(options_.server);
  return server_.Listen();
}

void InstrumentServing::Serve(InstrumentFacts facts, LookPace pace) {
  // The facts' serial replaces the one from the options, which Serial() returns from now on.
  serial_ = facts.serial;
  device_ = std::make_unique<VarnelDevice>(std::move(facts), worker_, ToneSetterOn(link_),
                                           ReopeningOf(link_), LinkCheckerOn(link_));
  device_->lookPace = pace;
  device_->onToneDone = [this] { server_.DeviceChanged(); };
  // The device logs each loss and each return of its instrument, once.
  device_->log = [this](const std::string &line) {
    Log(line);
    // Every device log line also tells the roster, which reports the change through onChange.
    if (onLinkChange) onLinkChange();
  };
  // The server serves on: *RCL of an affected slot says the same.
  for (const std::string &problem : device_->SavedStateProblems()) Log("warning: " + problem);
  server_.Serve(*device_);
}

void InstrumentServing::Stop() {
  server_.Close();
  // The sweep is stopped before the worker, which is the thread that carries it out.
  if (device_) device_->StopSweep();
  worker_.Stop();  // the tone in hand is set whole
}

bool InstrumentServing::Away() const {
  // True only once served and while the link-lost bit of the questionable condition is set.
  return device_ != nullptr && (device_->QuestionableCondition() & kQuestionableLinkLost) != 0;
}

void InstrumentServing::InstrumentMayBeBack(const std::string &what) {
  if (device_) device_->InstrumentMayBeBack(what);
}

}  // namespace varnel::serve
