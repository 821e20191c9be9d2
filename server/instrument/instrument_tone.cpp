/*
 * Wraps an InstrumentLink as a ToneSetter: a step status of 0 counts as sent, and only a failed
 * step asks whether the link was lost.
 */
#include "instrument_tone.h"

namespace varnel::serve {

ToneSetter ToneSetterOn(InstrumentLink &link) {
  return [&link](std::uint32_t tenHzSteps, double dbm) -> ToneOutcome {
    const ToneStep step = link.StepTone(tenHzSteps, dbm);
    const bool sent = step.result == 0;
    return {sent, link.LastTone(), !sent && link.Lost(), step.frequencySent};
  };
}

}  // namespace varnel::serve
