// status_registers.h - one connection's status model: the standard event status register and
// its enable, the service request enable, and the operation status register (condition, event,
// enable), summarised in the status byte.
#pragma once

#include <cstdint>

#include "scpi/condition_register.h"
#include "scpi/error_queue.h"

namespace scpi {

// Standard event status register bits.
inline constexpr std::uint8_t kEsrOperationComplete = 1 << 0;
inline constexpr std::uint8_t kEsrQueryError = 1 << 2;
inline constexpr std::uint8_t kEsrDeviceError = 1 << 3;
inline constexpr std::uint8_t kEsrExecutionError = 1 << 4;
inline constexpr std::uint8_t kEsrCommandError = 1 << 5;

// Status byte bits.
inline constexpr std::uint8_t kStbQuestionableSummary = 1 << 3;
inline constexpr std::uint8_t kStbErrorQueue = 1 << 2;
inline constexpr std::uint8_t kStbMessageAvailable = 1 << 4;
inline constexpr std::uint8_t kStbEventSummary = 1 << 5;
inline constexpr std::uint8_t kStbServiceRequest = 1 << 6;
inline constexpr std::uint8_t kStbOperationSummary = 1 << 7;

/// Operation status register bit 3: a sweep or list is running.
inline constexpr std::uint16_t kOperationSweeping = 1 << 3;
/// Questionable status register bit 3: the level that goes out is not the one asked for.
inline constexpr std::uint16_t kQuestionablePower = 1 << 3;

class StatusRegisters {
 public:
  /// Sets the event bit of the class `error` belongs to (-1xx command, -2xx execution,
  /// -3xx device, -4xx query).
  void RecordError(Error error);
  void SetOperationComplete() { esr_ |= kEsrOperationComplete; }
  /// Reads and clears the standard event status register (*ESR?).
  std::uint8_t TakeEventStatus();
  /// The status byte for *STB?, given whether the error queue holds entries and whether a
  /// response is waiting to be sent.
  std::uint8_t StatusByte(bool errorsQueued, bool messageAvailable) const;
  /// *CLS: clears the event registers (not the enables).
  void ClearEvents();
  /// STATus:PRESet: the operation and questionable enables back to 0.
  void Preset() {
    operation.enable = 0;
    questionable.enable = 0;
  }

  std::uint8_t eventEnable = 0;    // *ESE
  std::uint8_t serviceEnable = 0;  // *SRE (bit 6 ignored)
  ConditionRegister operation;     // STATus:OPERation
  ConditionRegister questionable;  // STATus:QUEStionable

 private:
  std::uint8_t esr_ = 0;
};

}  // namespace scpi
