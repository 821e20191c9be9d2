// VarnelDevice's tones to the worker, and what it records of those that went out.
#include "varnel_device.h"

namespace varnel::serve {

void VarnelDevice::ToneWentOut(Tone tone, const ToneOutcome &outcome) {
  if (outcome.present) present_ = outcome.present;
  linkFailed_ = !outcome.sent;
  if (!outcome.sent) return;
  sent_ = tone;
  const auto [lowest, highest] = LevelSpan(tone.tenHzSteps);
  levelMissed_ = tone.dbm < lowest || tone.dbm > highest;
}

void VarnelDevice::Transmit(Tone tone, std::function<void(bool sent)> then) {
  worker_.Submit([this, tone, then = std::move(then)]() mutable -> InstrumentWorker::Completion {
    const ToneOutcome outcome = setTone_(tone.tenHzSteps, tone.dbm);
    return [this, tone, outcome, then = std::move(then)] {
      ToneWentOut(tone, outcome);
      then(outcome.sent);
      if (onToneDone) onToneDone();
    };
  });
}

void VarnelDevice::SendTone(Tone tone, Done done, scpi::Result warning) {
  setting_ = tone;
  Transmit(tone, [tone, done = std::move(done), warning = std::move(warning)](bool sent) {
    if (sent) return done(warning);
    done(scpi::Result::Fail(scpi::Error::kHardware, "the instrument did not take the tone of " +
                                                        HzText(tone.tenHzSteps) + " Hz at " +
                                                        scpi::FormatNumber(tone.dbm) +
                                                        " dBm: the USB link failed"));
  });
}

}  // namespace varnel::serve
