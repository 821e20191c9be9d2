// tone_step.h - what one step of a tone sent: a whole tone, or its attenuator command alone.
#pragma once

namespace varnel {

struct ToneStep {
  /// 0 when every command of the step went out, else 102 (kWriteFailed).
  int result = 0;
  /// Whether the frequency command and the 25 ms pause after it were part of the step; false
  /// for a level step at the frequency the instrument is known to have (and a step refused
  /// unsent).
  bool frequencySent = true;
};

}  // namespace varnel
