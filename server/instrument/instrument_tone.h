// instrument_tone.h - one tone set on the worker thread, and what became of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "instrument_link.h"

namespace varnel::serve {

/// Whether the commands of a tone went out, what the library says the instrument now has,
/// whether the link was lost (a write failed: the instrument is taken as gone until it is found
/// again), and whether the frequency command was among them (else a level step at the
/// frequency the instrument had sent the attenuator command alone).
struct ToneOutcome {
  bool sent = false;
  std::optional<PresentTone> present;
  bool linkLost = false;
  bool frequencySent = true;
};

/// Sets one tone; runs on the worker thread. The server's goes through the instrument's link
/// (ToneSetterOn); tests and benchmarks may put in their own.
using ToneSetter = std::function<ToneOutcome(std::uint32_t tenHzSteps, double dbm)>;

/// Sets tones on `link`, which must outlive the setter: InstrumentLink::StepTone (exact 10 Hz
/// steps, the level in double; the attenuator command alone at the frequency the instrument is
/// known to have), then InstrumentLink::LastTone and InstrumentLink::Lost.
ToneSetter ToneSetterOn(InstrumentLink &link);

}  // namespace varnel::serve
