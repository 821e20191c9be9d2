// instrument_tone.h - one tone set on the worker thread, and what became of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "link_access.h"

namespace varnel::serve {

/// Whether both commands of a tone went out, and what the library says the instrument now has.
struct ToneOutcome {
  bool sent = false;
  std::optional<PresentTone> present;
};

/// Sets one tone; runs on the worker thread. The server's goes through the library's internal
/// interface; tests and benchmarks may put in their own.
using ToneSetter = std::function<ToneOutcome(std::uint32_t tenHzSteps, double dbm)>;

/// SetLinkTone (exact 10 Hz steps, the level in double), then LinkPresentTone.
ToneOutcome SetToneThroughLibrary(std::uint32_t tenHzSteps, double dbm);

}  // namespace varnel::serve
