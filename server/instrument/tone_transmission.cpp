// VarnelDevice's tones to the worker, and what it records of those that went out.
#include <algorithm>
#include <utility>

#include "varnel_device.h"

namespace varnel::serve {

// Records a tone the worker handled. present_ keeps the last outcome that reported one, and
// linkFailed_ says whether this send went out; *TST? reads it while a sweep runs. wire_ and
// levelMissed_ change only for a sent tone, so TONE:FREQ? answers the last tone that reached the
// instrument.
void VarnelDevice::ToneWentOut(Tone tone, double askedDbm, const ToneOutcome &outcome) {
  if (outcome.present) present_ = outcome.present;
  linkFailed_ = !outcome.sent;
  if (outcome.linkLost) LinkWentAway(tone);
  if (!outcome.sent) return;
  wire_ = {tone, askedDbm};
  levelMissed_ = LevelMissed(askedDbm, outcome);
}

void VarnelDevice::Transmit(Tone tone, std::function<void(const ToneOutcome &outcome)> then) {
  // The asked level is worked out before submitting, so the worker part only calls setTone_.
  const double asked = Asking().AskedDbm(tone.tenHzSteps, tone.dbm);
  worker_.Submit(
      [this, tone, asked, then = std::move(then)]() mutable -> InstrumentWorker::Completion {
        const ToneOutcome outcome = setTone_(tone.tenHzSteps, asked);
        // The completion records the outcome first, then hands it to the caller, and only then
        // calls onToneDone.
        return [this, tone, asked, outcome, then = std::move(then)] {
          ToneWentOut(tone, asked, outcome);
          then(outcome);
          if (onToneDone) onToneDone();
        };
      });
}

scpi::Result VarnelDevice::ToneRefused(Tone tone, const ToneOutcome &outcome) {
  const std::string refused =
      "the instrument did not take the tone of " + ToneText(tone.tenHzSteps, tone.dbm);
  // Which error a refusal gives depends only on outcome.linkLost.
  if (!outcome.linkLost) {
    return scpi::Result::Fail(scpi::Error::kHardware, refused + ": the USB link failed");
  }
  return scpi::Result::Fail(scpi::Error::kHardwareMissing,
                            refused +
                                ": the USB link was lost; the server looks for the "
                                "instrument and sets the tone set (FREQ?, POW?) when it is back");
}

VarnelDevice::Tone VarnelDevice::ToneSet() const {
  return {ToneSteps(settings_), settings_.levelDbm};
}

void VarnelDevice::SendTone(Done done, scpi::Result warning) {
  SendOnWire(ToneSet(), std::move(done), std::move(warning));
}

void VarnelDevice::SendOnWire(Tone tone, Done done, scpi::Result warning) {
  Transmit(tone, [tone, done = std::move(done),
                  warning = std::move(warning)](const ToneOutcome &outcome) {
    // A refused tone's error replaces the warning, so a level warning is seen only for a tone that
    // went out.
    done(outcome.sent ? warning : ToneRefused(tone, outcome));
  });
}

bool VarnelDevice::NextSendsTone(const scpi::Caller &caller) const {
  // Only a set command whose row is marked sendsTone can take over the due tone. With "FREQ
  // 1e9;POW -10", FREQ leaves its tone due and one tone goes out at POW.
  if (caller.next == nullptr || caller.next->query) return false;
  const scpi::CommandRow *row = Commands().Find(*caller.next);
  return row != nullptr && DeviceCommandRows()[static_cast<std::size_t>(row->id)].sendsTone;
}

void VarnelDevice::Deliver(Call &call, DueTone kind) {
  // std::max keeps whichever due kind comes later in DueTone's order, so a chain of tone commands
  // sends once with that kind.
  due_ = std::max(due_, kind);
  if (NextSendsTone(call.caller)) return call.Reply(scpi::Result::Done());
  SendDue(std::move(call.done));
}

void VarnelDevice::SendDue(Done done) {
  // std::exchange clears due_ before sending, so the same due tone is never sent twice.
  switch (std::exchange(due_, DueTone::kNone)) {
    case DueTone::kNone:
      return done(scpi::Result::Done());
    case DueTone::kWire:
      return SendOnWire(wire_.tone, std::move(done));
    case DueTone::kSet:
      return SendTone(std::move(done));
    case DueTone::kSetKeepingLevel:
      return SendToneKeepingLevel(std::move(done));
  }
}

// The level stays as asked; where no code reaches it the nearest goes out, which a warning says.
void VarnelDevice::SendToneKeepingLevel(Done done) {
  const Tone tone = ToneSet();
  const auto span = LevelSpan(tone.tenHzSteps);
  const double asked = Asking().AskedDbm(tone.tenHzSteps, tone.dbm);
  scpi::Result warning;
  // The tone goes out even when the asked level lies outside the span at that frequency; only the
  // warning marks it.
  if (asked < span.first || asked > span.second) {
    warning = scpi::Result::Fail(
        scpi::Error::kLevelNotReached,
        scpi::FormatNumber(asked) + " dBm lies outside " + LevelSpanText(span) + " at " +
            HzText(tone.tenHzSteps) +
            " Hz; the nearest level was set (TONE:LEV? gives it, POW? keeps the level asked for)");
  }
  SendTone(std::move(done), std::move(warning));
}

}  // namespace varnel::serve
