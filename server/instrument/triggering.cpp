// VarnelDevice's triggering: with TRIG:SOUR BUS, INIT arms the sweep instead of running it, and
// each *TRG or TRIGger[:IMMediate] sets its next point. As on bench generators stepped by a
// trigger, the first trigger sets the first point (INIT sets nothing), so that n triggers set the
// n points of a list; a single sweep ends with its last point, and a trigger after it is -211.
// A trigger answers at once: its tone queues on the worker behind the tones before it, so that
// triggers sent back to back all go out in order, and *OPC? waits until every one is set.
#include "varnel_device.h"

namespace varnel::serve {

using scpi::Result;

Result VarnelDevice::TriggerIgnored() const {
  if (!settings_.triggerBus) {
    return Result::Fail(scpi::Error::kTriggerIgnored,
                        "TRIG:SOUR is IMM: sweeps step by their dwell (TRIG:SOUR BUS, then INIT, "
                        "arms one for triggers)");
  }
  return Result::Fail(scpi::Error::kTriggerIgnored,
                      "no sweep is armed: INIT arms one, and a single sweep ends after its last "
                      "point");
}

void VarnelDevice::Arm(std::unique_ptr<sweeplib::ExactSequence> plan, const std::string &client,
                       Done later) {
  const sweeplib::ExactTone first = plan->Start();
  armed_ =
      std::make_unique<ArmedSweep>(ArmedSweep{std::move(plan), client, std::move(later), first});
  if (onToneDone) onToneDone();  // the sessions see the sweep armed
}

void VarnelDevice::Trigger(Call &call) {
  if (!armed_) return call.Reply(TriggerIgnored());
  const sweeplib::ExactTone tone = armed_->next;
  const std::shared_ptr<bool> warned = armed_->warned;
  if (const std::optional<sweeplib::ExactTone> next = armed_->plan->Tick()) {
    armed_->next = *next;
  } else {
    armed_.reset();
  }
  ++triggeredTones_;
  const double asked = Asking().AskedDbm(tone.tenHzSteps, tone.dbm);
  Transmit({tone.tenHzSteps, tone.dbm},
           [this, tone, asked, warned, later = call.later](const ToneOutcome &outcome) {
             --triggeredTones_;
             if (!outcome.sent) return later(ToneRefused({tone.tenHzSteps, tone.dbm}, outcome));
             if (!*warned) *warned = WarnOfMissedLevel(tone, asked, outcome, later);
           });
  call.Reply(Result::Done());
}

}  // namespace varnel::serve
