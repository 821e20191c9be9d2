// error_queue.h - the standard error numbers and texts, and one connection's error queue, which
// SYSTem:ERRor? empties oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace scpi {

/// The errors a command can leave in the queue; the value is the standard number. The positive
/// numbers are this instrument's own warnings: something went out, but not quite as asked (they
/// set no error bit of the event status register, and drivers report them as warnings).
enum class Error : int {
  kNone = 0,
  kCommand = -100,
  kSyntax = -102,
  kDataType = -104,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kHeaderSuffixOutOfRange = -114,
  kInvalidSuffix = -131,
  kExecution = -200,
  kTriggerIgnored = -211,
  kInitIgnored = -213,
  kSettingsConflict = -221,
  kDataOutOfRange = -222,
  kTooMuchData = -223,
  kIllegalParameterValue = -224,
  kListsNotSameLength = -226,
  kHardware = -240,
  kHardwareMissing = -241,
  kMassStorage = -250,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,
  kQueryInterrupted = -410,
  kLevelNotReached = 201,
  kOutputOffAttenuatorOnly = 202,
  kEndedByAnotherClient = 203,
};

/// Whether `error` is one of the instrument's warnings (a positive number), not an error.
constexpr bool IsWarning(Error error) { return static_cast<int>(error) > 0; }

/// The standard text of `error` ("Undefined header").
std::string_view ErrorText(Error error);

/// One entry as SYSTem:ERRor? gives it: -113,"Undefined header;FOO" (the detail after ';'
/// only when there is one), or 0,"No error".
std::string FormatError(Error error, std::string_view detail = {});

/// A bounded first-in first-out queue of errors. When it is full, the newest entry is replaced
/// by "Queue overflow" and later errors are dropped until an entry is read.
class ErrorQueue {
 public:
  static constexpr std::size_t kCapacity = 16;

  void Push(Error error, std::string_view detail = {});
  /// The oldest entry, formatted, removed from the queue; 0,"No error" when it is empty.
  std::string Pop();
  std::size_t Count() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

 private:
  std::deque<std::string> entries_;
};

}  // namespace scpi
