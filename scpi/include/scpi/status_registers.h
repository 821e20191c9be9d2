// status_registers.h - one connection's status model: the standard event status register and
// its enable, the service request enable, and the operation status register (condition, event,
// enable), summarised in the status byte.
#pragma once

#include <cstdint>

#include "scpi/error_queue.h"

namespace scpi {

// Standard event status register bits.
inline constexpr std::uint8_t kEsrOperationComplete = 1 << 0;
inline constexpr std::uint8_t kEsrQueryError = 1 << 2;
inline constexpr std::uint8_t kEsrDeviceError = 1 << 3;
inline constexpr std::uint8_t kEsrExecutionError = 1 << 4;
inline constexpr std::uint8_t kEsrCommandError = 1 << 5;

// Status byte bits.
inline constexpr std::uint8_t kStbErrorQueue = 1 << 2;
inline constexpr std::uint8_t kStbMessageAvailable = 1 << 4;
inline constexpr std::uint8_t kStbEventSummary = 1 << 5;
inline constexpr std::uint8_t kStbServiceRequest = 1 << 6;
inline constexpr std::uint8_t kStbOperationSummary = 1 << 7;

/// Operation status register bit 3: a sweep or list is running.
inline constexpr std::uint16_t kOperationSweeping = 1 << 3;

class StatusRegisters {
 public:
  /// Sets the event bit of the class `error` belongs to (-1xx command, -2xx execution,
  /// -3xx device, -4xx query).
  void RecordError(Error error);
  void SetOperationComplete() { esr_ |= kEsrOperationComplete; }
  /// Reads and clears the standard event status register (*ESR?).
  std::uint8_t TakeEventStatus();
  /// The operation condition as the instrument reports it now; a bit that goes from 0 to 1
  /// latches in the event register.
  void SetOperationCondition(std::uint16_t condition);
  std::uint16_t operationCondition() const { return operationCondition_; }
  /// Reads and clears the operation event register.
  std::uint16_t TakeOperationEvents();
  /// The status byte for *STB?, given whether the error queue holds entries and whether a
  /// response is waiting to be sent.
  std::uint8_t StatusByte(bool errorsQueued, bool messageAvailable) const;
  /// *CLS: clears the event registers (not the enables).
  void ClearEvents();
  /// STATus:PRESet: the operation enable back to 0.
  void Preset() { operationEnable = 0; }

  std::uint8_t eventEnable = 0;    // *ESE
  std::uint8_t serviceEnable = 0;  // *SRE (bit 6 ignored)
  std::uint16_t operationEnable = 0;

 private:
  std::uint8_t esr_ = 0;
  std::uint16_t operationCondition_ = 0;
  std::uint16_t operationEvents_ = 0;
};

}  // namespace scpi
