// VarnelDevice's running sweeps: INITiate, INITiate:CONTinuous and ABORt. A sweep runs as one long
// job on the worker; its tones reach the device's state as they go out.
#include <string>
#include <utility>

#include "sweep_clock.h"
#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Error;
using scpi::Result;

}  // namespace

void VarnelDevice::Initiate(Call &call) {
  StartSingle(std::string(call.caller.client), std::move(call.done), std::move(call.later));
}

void VarnelDevice::SetContinuous(Call &call) {
  if (!std::get<bool>(call.value)) return EndSweeps(std::move(call.done), call.caller);
  StartContinuous(std::string(call.caller.client), std::move(call.done), std::move(call.later));
}

void VarnelDevice::AnswerContinuous(Call &call) {
  call.Reply(Result::Answer(continuous_ ? "1" : "0"));
}

void VarnelDevice::Abort(Call &call) { EndSweeps(std::move(call.done), call.caller); }

// A sweep being stopped is no longer running: a start asked for meanwhile waits for its end.
bool VarnelDevice::DeferredWhileStopping(bool continuous, const std::string &client, Done &done,
                                         Done &later) {
  if (!sweep_ || !sweep_->stopping) return false;
  sweep_->startsAfterEnd.push_back({continuous, client, std::move(done), std::move(later)});
  return true;
}

void VarnelDevice::StartSingle(const std::string &client, Done done, Done later) {
  if (linkLost_) return done(InstrumentAway());
  if (DeferredWhileStopping(false, client, done, later)) return;
  if (sweep_) return done(Result::Fail(Error::kInitIgnored, "a sweep is running"));
  if (armed_) return done(Result::Fail(Error::kInitIgnored, "a sweep is armed; ABORt disarms it"));
  auto plan = Plan();
  if (auto *refusal = std::get_if<Result>(&plan)) {
    refusal->detail += "; nothing was started";
    return done(std::move(*refusal));
  }
  auto sequence = std::move(std::get<std::unique_ptr<sweeplib::ExactSequence>>(plan));
  if (settings_.triggerBus) {
    Arm(std::move(sequence), client, later);
  } else {
    StartSweep(std::move(sequence), client, std::move(later));
  }
  done(Result::Done());
}

// Continuous mode is taken only with a sweep it can run: a refused INIT:CONT ON leaves it off.
void VarnelDevice::StartContinuous(const std::string &client, Done done, Done later) {
  if (linkLost_) return done(InstrumentAway());
  const bool wasContinuous = std::exchange(continuous_, true);
  if (DeferredWhileStopping(true, client, done, later)) return;
  // A sweep already running (or armed) ends as it was started; the next INIT loops.
  if (sweep_ || armed_) return done(Result::Done());
  StartSingle(
      client,
      [this, wasContinuous, done = std::move(done)](Result result) {
        if (result.error != Error::kNone) continuous_ = wasContinuous;
        done(std::move(result));
      },
      std::move(later));
}

void VarnelDevice::StartSweep(std::unique_ptr<sweeplib::ExactSequence> plan,
                              const std::string &client, Done later) {
  sweep_ = std::make_unique<RunningSweep>();
  sweep_->startedBy = client;
  sweep_->startersLater = later;
  std::shared_ptr<sweeplib::ExactSequence> shared = std::move(plan);
  auto warned = std::make_shared<bool>(false);  // of a level missed, once per sweep
  // The sweep keeps the output state and the corrections it started with.
  auto asking = std::make_shared<const LevelAsking>(Asking());
  const ToneSetter setAsked = [this, asking](std::uint32_t tenHzSteps, double dbm) {
    return setTone_(tenHzSteps, asking->AskedDbm(tenHzSteps, dbm));
  };
  worker_.Submit([this, shared, setAsked, asking, stop = sweep_->stop, later,
                  warned]() -> InstrumentWorker::Completion {
    sweeplib::SweepClock clock(*stop);
    const SweepEnd end = RunPacedSweep(
        *shared, setAsked, clock,
        [this, later, warned, asking](const sweeplib::ExactTone &tone, const ToneOutcome &outcome) {
          worker_.Post([this, tone, outcome, later, warned, asking] {
            const double asked = asking->AskedDbm(tone.tenHzSteps, tone.dbm);
            ToneWentOut({tone.tenHzSteps, tone.dbm}, asked, outcome);
            if (!*warned) *warned = WarnOfMissedLevel(tone, asked, outcome, later);
          });
        });
    return [this, end, later] { SweepEnded(end, later); };
  });
  if (onToneDone) onToneDone();  // the sessions see the sweeping condition
}

// The starts that waited for this end go first, so that whoever waited for the end finds the
// instrument as those left it.
void VarnelDevice::SweepEnded(const SweepEnd &end, const Done &later) {
  std::vector<Done> waiting = std::move(sweep_->waitingForEnd);
  std::vector<DeferredStart> starts = std::move(sweep_->startsAfterEnd);
  sweep_.reset();
  if (end.failed) {
    const Tone failed{end.failedTone.tenHzSteps, end.failedTone.dbm};
    if (end.linkLost) LinkWentAway(failed);
    later(Result::Fail(end.linkLost ? Error::kHardwareMissing : Error::kHardware,
                       "the sweep stopped: the instrument did not take the tone of " +
                           ToneText(failed.tenHzSteps, failed.dbm) +
                           (end.linkLost ? " (USB link lost)" : " (USB link failed)")));
  }
  for (DeferredStart &start : starts) {
    if (start.continuous) {
      StartContinuous(start.client, std::move(start.done), std::move(start.later));
    } else {
      StartSingle(start.client, std::move(start.done), std::move(start.later));
    }
  }
  for (Done &done : waiting) done(Result::Done());
  if (onToneDone) onToneDone();
}

// As on bench generators, ABORt ends continuous mode too: nothing starts again until INIT. An
// armed sweep is disarmed at once; the tones its triggers queued still go out, in order.
void VarnelDevice::EndSweeps(Done done, const scpi::Caller &caller) {
  TellStarterOfEnd(caller, "ABOR");
  continuous_ = false;
  armed_.reset();
  if (!sweep_) return done(Result::Done());
  sweep_->waitingForEnd.push_back(std::move(done));
  StopSweep();
}

// The client that started it learns who ended it: its *OPC? answers all the same, as the
// operation is over, but its queue and operation event register say it did not end by itself.
void VarnelDevice::TellStarterOfEnd(const scpi::Caller &caller, std::string_view what) {
  const std::string *starter = sweep_ && !sweep_->stopping ? &sweep_->startedBy
                               : armed_                    ? &armed_->armedBy
                                                           : nullptr;
  const Done *later = sweep_ && !sweep_->stopping ? &sweep_->startersLater
                      : armed_                    ? &armed_->armersLater
                                                  : nullptr;
  if (starter == nullptr || *starter == caller.client || !*later) return;
  Result told = Result::Fail(Error::kEndedByAnotherClient,
                             "the sweep this connection started was ended by " + std::string(what) +
                                 " from " + std::string(caller.client));
  told.operationEvents = kOperationEndedByAnother;
  (*later)(std::move(told));
}

// A start that waited for the end is overtaken by this stop: it is acknowledged, as if it had
// started a sweep that this stop then ended.
void VarnelDevice::StopSweep() {
  armed_.reset();
  if (!sweep_) return;
  sweep_->stopping = true;
  sweep_->stop->Request();
  std::vector<DeferredStart> starts = std::move(sweep_->startsAfterEnd);
  sweep_->startsAfterEnd.clear();
  for (DeferredStart &start : starts) start.done(Result::Done());
}

}  // namespace varnel::serve
