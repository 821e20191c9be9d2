#include "instrument_tone.h"

namespace varnel::serve {

ToneOutcome SetToneThroughLibrary(std::uint32_t tenHzSteps, double dbm) {
  const bool sent = SetLinkTone(tenHzSteps, dbm) == 0;
  return {sent, LinkPresentTone(), !sent && LinkLost()};
}

}  // namespace varnel::serve
