// VarnelDevice's saved states: *SAV and *RCL. A recalled state replaces every setting and sets its
// tone as FREQ would, so the instrument, POW? and FREQ? agree with it at once.
#include "varnel_device.h"

namespace varnel::serve {
namespace {

std::size_t SlotOf(const Call &call) {
  return static_cast<std::size_t>(std::get<double>(call.value));
}

}  // namespace

void VarnelDevice::SaveState(Call &call) { call.Reply(savedStates_.Save(SlotOf(call), settings_)); }

void VarnelDevice::RecallState(Call &call) {
  auto recalled = savedStates_.Recall(SlotOf(call));
  if (auto *refusal = std::get_if<scpi::Result>(&recalled)) return call.Reply(std::move(*refusal));
  settings_ = std::get<SavedState>(recalled);
  Deliver(call, DueTone::kSetKeepingLevel);
}

}  // namespace varnel::serve
