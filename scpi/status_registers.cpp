/*
 * Keeps the event status register and builds the status byte on demand. RecordError maps each
 * error class to an event status bit. StatusByte combines queued errors, pending output, the
 * enabled event bits and the two condition registers' summaries, then derives the request-service
 * bit from the others.
 */
#include "scpi/status_registers.h"

namespace scpi {

void StatusRegisters::RecordError(Error error) {
  // For example, an error of value -222 gives 222, which sets the execution error bit. Numbers
  // outside 100 to 499 set no bit.
  const int number = -static_cast<int>(error);
  if (number >= 100 && number < 200) {
    esr_ |= kEsrCommandError;
  } else if (number >= 200 && number < 300) {
    esr_ |= kEsrExecutionError;
  } else if (number >= 300 && number < 400) {
    esr_ |= kEsrDeviceError;
  } else if (number >= 400 && number < 500) {
    esr_ |= kEsrQueryError;
  }
}

std::uint8_t StatusRegisters::TakeEventStatus() {
  // The register is read and cleared together.
  const std::uint8_t value = esr_;
  esr_ = 0;
  return value;
}

std::uint8_t StatusRegisters::StatusByte(bool errorsQueued, bool messageAvailable) const {
  std::uint8_t stb = 0;
  if (errorsQueued) stb |= kStbErrorQueue;
  if (messageAvailable) stb |= kStbMessageAvailable;
  if ((esr_ & eventEnable) != 0) stb |= kStbEventSummary;
  if (questionable.Summary()) stb |= kStbQuestionableSummary;
  if (operation.Summary()) stb |= kStbOperationSummary;
  // Request service is set when any enabled summary bit is set. Its own bit is masked out, so
  // enabling it alone never sets it.
  if ((stb & serviceEnable & ~kStbServiceRequest) != 0) stb |= kStbServiceRequest;
  return stb;
}

void StatusRegisters::ClearEvents() {
  esr_ = 0;
  operation.ClearEvents();
  questionable.ClearEvents();
}

}  // namespace scpi
