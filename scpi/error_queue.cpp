/*
 * Gives each Error its standard text and formats an entry as its number followed by the quoted
 * text, with any detail after ';'. The queue stores entries already formatted, oldest first. Push
 * stops growing at kCapacity and marks the overflow on the newest entry, and Pop hands out entries
 * in the order they were pushed.
 */
#include "scpi/error_queue.h"

#include <algorithm>
#include <array>
#include <utility>

namespace scpi {
namespace {

// Searched linearly by ErrorText; a value missing from it reads as "Unknown error".
constexpr std::array<std::pair<Error, std::string_view>, 26> kErrorTexts{{
    {Error::kNone, "No error"},
    {Error::kCommand, "Command error"},
    {Error::kSyntax, "Syntax error"},
    {Error::kDataType, "Data type error"},
    {Error::kParameterNotAllowed, "Parameter not allowed"},
    {Error::kMissingParameter, "Missing parameter"},
    {Error::kUndefinedHeader, "Undefined header"},
    {Error::kHeaderSuffixOutOfRange, "Header suffix out of range"},
    {Error::kInvalidSuffix, "Invalid suffix"},
    {Error::kExecution, "Execution error"},
    {Error::kTriggerIgnored, "Trigger ignored"},
    {Error::kInitIgnored, "Init ignored"},
    {Error::kSettingsConflict, "Settings conflict"},
    {Error::kDataOutOfRange, "Data out of range"},
    {Error::kTooMuchData, "Too much data"},
    {Error::kIllegalParameterValue, "Illegal parameter value"},
    {Error::kListsNotSameLength, "Lists not same length"},
    {Error::kHardware, "Hardware error"},
    {Error::kHardwareMissing, "Hardware missing"},
    {Error::kMassStorage, "Mass storage error"},
    {Error::kQueueOverflow, "Queue overflow"},
    {Error::kInputBufferOverrun, "Input buffer overrun"},
    {Error::kQueryInterrupted, "Query INTERRUPTED"},
    {Error::kLevelNotReached, "Level not reached"},
    {Error::kOutputOffAttenuatorOnly, "Output off by the attenuator only"},
    {Error::kEndedByAnotherClient, "Operation ended by another client"},
}};

/// A detail goes inside the quoted text, so a double quote in it is doubled as in any string.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    // Example: the text a"b becomes "a""b".
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

}  // namespace

std::string_view ErrorText(Error error) {
  const auto found =
      std::ranges::find(kErrorTexts, error, &std::pair<Error, std::string_view>::first);
  return found == kErrorTexts.end() ? "Unknown error" : found->second;
}

std::string FormatError(Error error, std::string_view detail) {
  std::string text(ErrorText(error));
  // Example: kUndefinedHeader with detail "FOO" gives -113,"Undefined header;FOO". An empty detail
  // adds no ';'.
  if (!detail.empty()) text.append(";").append(detail);
  return std::to_string(static_cast<int>(error)) + "," + Quoted(text);
}

void ErrorQueue::Push(Error error, std::string_view detail) {
  // Once 16 entries are held, the newest is overwritten by the -350 entry. It happens only once,
  // because later pushes find the entry already equal to it and change nothing, and the 15 older
  // entries are kept.
  if (entries_.size() < kCapacity) {
    entries_.push_back(FormatError(error, detail));
  } else if (entries_.back() != FormatError(Error::kQueueOverflow)) {
    entries_.back() = FormatError(Error::kQueueOverflow);
  }
}

std::string ErrorQueue::Pop() {
  // An empty queue is not an error: the "No error" entry is returned and nothing is removed.
  if (entries_.empty()) return FormatError(Error::kNone);
  // The entry is moved out before pop_front destroys its slot.
  std::string oldest = std::move(entries_.front());
  entries_.pop_front();
  return oldest;
}

}  // namespace scpi
