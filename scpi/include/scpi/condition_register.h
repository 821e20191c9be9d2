// condition_register.h - one of the status model's condition registers (STATus:OPERation,
// STATus:QUEStionable): the condition the instrument reports, the bits that rose since the event
// register was last read, and the enable that summarises them in the status byte.
#pragma once

#include <cstdint>
#include <utility>

namespace scpi {

/// A condition register, its event register (the bits that rose since it was last read) and
/// its enable, summarised in one bit of the status byte.
class ConditionRegister {
 public:
  /// The condition as the instrument reports it now; a bit that goes from 0 to 1 latches.
  void SetCondition(std::uint16_t condition) {
    events_ |= static_cast<std::uint16_t>(condition & ~condition_);
    condition_ = condition;
  }
  std::uint16_t condition() const { return condition_; }
  /// Reads and clears the event register.
  std::uint16_t TakeEvents() { return std::exchange(events_, std::uint16_t{0}); }
  /// Latches `bits` in the event register without a change of the condition.
  void LatchEvents(std::uint16_t bits) { events_ |= bits; }
  bool Summary() const { return (events_ & enable) != 0; }
  void ClearEvents() { events_ = 0; }

  std::uint16_t enable = 0;

 private:
  std::uint16_t condition_ = 0;
  std::uint16_t events_ = 0;
};

}  // namespace scpi
