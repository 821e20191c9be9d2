#include "instrument_tone.h"

namespace varnel::serve {

ToneOutcome SetToneThroughLibrary(std::uint32_t tenHzSteps, double dbm) {
  const ToneStep step = StepLinkTone(tenHzSteps, dbm);
  const bool sent = step.result == 0;
  return {sent, LinkPresentTone(), !sent && LinkLost(), step.frequencySent};
}

}  // namespace varnel::serve
