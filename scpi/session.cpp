#include "scpi/session.h"

#include <variant>

#include "scpi/parameters.h"

namespace scpi {
namespace {

enum LibraryCommand {
  kClear,
  kEventEnable,
  kEventStatus,
  kServiceEnable,
  kStatusByte,
  kOperationComplete,
  kWait,
  kNextError,
  kErrorCount,
  kVersion,
  kOperationEvent,
  kOperationCondition,
  kOperationEnable,
  kQuestionableEvent,
  kQuestionableCondition,
  kQuestionableEnable,
  kStatusPreset,
  kHeaders,
};

// What every instrument answers the same way. *IDN?, *RST, *TST? and *TRG belong to the device.
constexpr CommandRow kLibraryCommands[] = {
    {"*CLS", Form::kSet, kClear},
    {"*ESE", Form::kBoth, kEventEnable},
    {"*ESR", Form::kQuery, kEventStatus},
    {"*SRE", Form::kBoth, kServiceEnable},
    {"*STB", Form::kQuery, kStatusByte},
    {"*OPC", Form::kBoth, kOperationComplete},
    {"*WAI", Form::kSet, kWait},
    {"SYSTem:ERRor[:NEXT]", Form::kQuery, kNextError},
    {"SYSTem:ERRor:COUNt", Form::kQuery, kErrorCount},
    {"SYSTem:VERSion", Form::kQuery, kVersion},
    {"STATus:OPERation[:EVENt]", Form::kQuery, kOperationEvent},
    {"STATus:OPERation:CONDition", Form::kQuery, kOperationCondition},
    {"STATus:OPERation:ENABle", Form::kBoth, kOperationEnable},
    {"STATus:QUEStionable[:EVENt]", Form::kQuery, kQuestionableEvent},
    {"STATus:QUEStionable:CONDition", Form::kQuery, kQuestionableCondition},
    {"STATus:QUEStionable:ENABle", Form::kBoth, kQuestionableEnable},
    {"STATus:PRESet", Form::kSet, kStatusPreset},
    {"SYSTem:HELP:HEADers", Form::kQuery, kHeaders},
};

// The edition of the command standard the commands follow.
constexpr std::string_view kScpiVersion = "1999.0";

const CommandTable &LibraryTable() {
  static const CommandTable table(kLibraryCommands);
  return table;
}

bool IsCommandError(Error error) {
  const int number = -static_cast<int>(error);
  return number >= 100 && number < 200;
}

bool TakesRegisterValue(int id) {
  return id == kEventEnable || id == kServiceEnable || id == kOperationEnable ||
         id == kQuestionableEnable;
}

/// A header as SYSTem:HELP:HEADers? lists it: the pattern, with "?/qonly/" when it is only a
/// query and "/nquery/" when it has no query.
std::string ListedHeader(const CommandRow &row) {
  std::string line(row.pattern);
  if (row.form == Form::kQuery) line += "?/qonly/";
  if (row.form == Form::kSet) line += "/nquery/";
  return line + '\n';
}

}  // namespace

Session::Session(const CommandTable &deviceCommands, Device &device,
                 std::function<void(std::string_view)> send)
    : deviceCommands_(deviceCommands),
      device_(device),
      send_(std::move(send)),
      self_(std::make_shared<Session *>(this)) {}

Session::~Session() { self_.reset(); }

void Session::Receive(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    if (!overrun_) {
      partial_.append(piece);
      if (partial_.size() > kMaxMessageSize) {
        partial_.clear();
        partial_.shrink_to_fit();
        overrun_ = true;
        messages_.emplace_back(std::nullopt);
      }
    }
    if (newline == std::string_view::npos) break;
    if (!overrun_) {
      if (partial_.ends_with('\r')) partial_.pop_back();
      messages_.push_back(std::move(partial_));
    }
    partial_.clear();
    overrun_ = false;
    bytes.remove_prefix(newline + 1);
  }
  Run();
}

void Session::Run() {
  if (running_) return;  // a device that finished at once: the loop below goes on
  running_ = true;
  while (waiting_ == Wait::kNone) {
    if (!inMessage_ && !NextMessage()) break;
    if (nextUnit_ < current_.units.size()) {
      ExecuteUnit(current_.units[nextUnit_++]);
      continue;
    }
    if (current_.error != Error::kNone) QueueError(current_.error, current_.detail);
    EndMessage();
  }
  running_ = false;
}

bool Session::NextMessage() {
  while (!messages_.empty() && !messages_.front()) {
    messages_.pop_front();
    QueueError(Error::kInputBufferOverrun, "a message is longer than 65536 bytes");
  }
  if (messages_.empty()) return false;
  current_ = ParseMessage(*messages_.front());
  messages_.pop_front();
  nextUnit_ = 0;
  inMessage_ = true;
  responses_.clear();
  answered_ = false;
  return true;
}

void Session::EndMessage() {
  // Sent from where the answers were gathered: a copy of up to 1 MiB per message would cost more
  // than carrying the message out.
  if (answered_) send_(responses_ += '\n');
  responses_.clear();
  answered_ = false;
  inMessage_ = false;
}

void Session::Answer(std::string text) {
  if (responses_.size() + text.size() >= kMaxResponseSize) {
    responses_.clear();
    answered_ = false;
    nextUnit_ = current_.units.size();
    current_.error = Error::kNone;
    QueueError(Error::kTooMuchData, "the answers of one message exceed 1 MiB");
    return;
  }
  if (answered_) responses_ += ';';
  responses_ += text;
  answered_ = true;
}

void Session::QueueError(Error error, std::string_view detail) {
  errors_.Push(error, detail);
  status_.RecordError(error);
  if (onError) onError(FormatError(error, detail));
}

void Session::QueueLater(const Result &result) {
  status_.operation.LatchEvents(result.operationEvents);
  if (result.error == Error::kNone) return;
  if (result.oncePerSession && !notesGiven_.insert(result.detail).second) return;
  QueueError(result.error, result.detail);
}

void Session::Finish(Result result) {
  if (result.error != Error::kNone) {
    QueueError(result.error, result.detail);
    // A unit the parser could not make sense of discards the rest of its message.
    if (IsCommandError(result.error)) {
      nextUnit_ = current_.units.size();
      current_.error = Error::kNone;
    } else if (queryInHand_ && !IsWarning(result.error)) {
      Answer(std::string(kNotANumberResponse));
    }
  }
  if (result.response && (result.error == Error::kNone || IsWarning(result.error))) {
    Answer(std::move(*result.response));
  }
  waiting_ = Wait::kNone;
  Run();
}

void Session::ExecuteUnit(const MessageUnit &unit) {
  queryInHand_ = unit.query;
  if (const CommandRow *row = LibraryTable().Find(unit)) {
    ExecuteLibrary(*row, unit);
    return;
  }
  const CommandRow *row = deviceCommands_.Find(unit);
  if (row == nullptr) {
    waiting_ = Wait::kDevice;
    const bool suffix =
        LibraryTable().SuffixOutOfRange(unit) || deviceCommands_.SuffixOutOfRange(unit);
    Finish(Result::Fail(suffix ? Error::kHeaderSuffixOutOfRange : Error::kUndefinedHeader,
                        HeaderText(unit)));
    return;
  }
  waiting_ = Wait::kDevice;
  std::weak_ptr<Session *> self = self_;
  device_.Execute(
      *row, unit, {client, nextUnit_ < current_.units.size()},
      [self, clears = clears_](Result result) {
        const std::shared_ptr<Session *> session = self.lock();
        if (session && (*session)->clears_ == clears) (*session)->Finish(std::move(result));
      },
      [self](Result result) {
        if (const std::shared_ptr<Session *> session = self.lock()) {
          (*session)->QueueLater(result);
        }
      });
}

void Session::ExecuteLibrary(const CommandRow &row, const MessageUnit &unit) {
  waiting_ = Wait::kDevice;
  const std::size_t wanted = !unit.query && TakesRegisterValue(row.id);
  const auto count = CheckParameterCount(unit, wanted, wanted);
  if (const auto *failure = std::get_if<Failure>(&count)) {
    Finish(Result::Fail(failure->error, failure->detail));
    return;
  }
  ReadConditions();
  // Nothing comes back while the unit waits for an operation: OperationChanged ends the wait.
  if (std::optional<Result> result = unit.query ? LibraryQuery(row.id) : LibrarySet(row.id, unit)) {
    Finish(std::move(*result));
  }
}

std::optional<Result> Session::LibraryQuery(int id) {
  switch (id) {
    case kEventEnable:
      return Result::Answer(std::to_string(status_.eventEnable));
    case kEventStatus:
      return Result::Answer(std::to_string(status_.TakeEventStatus()));
    case kServiceEnable:
      return Result::Answer(std::to_string(status_.serviceEnable));
    case kStatusByte:
      return Result::Answer(
          std::to_string(status_.StatusByte(errors_.Count() > 0, !responses_.empty())));
    case kOperationComplete:
      if (!device_.OperationPending()) return Result::Answer("1");
      waiting_ = Wait::kOperation;
      answerOperation_ = true;
      return std::nullopt;
    case kNextError:
      return Result::Answer(errors_.Pop());
    case kErrorCount:
      return Result::Answer(std::to_string(errors_.Count()));
    case kVersion:
      return Result::Answer(std::string(kScpiVersion));
    case kOperationEvent:
      return Result::Answer(std::to_string(status_.operation.TakeEvents()));
    case kOperationCondition:
      return Result::Answer(std::to_string(status_.operation.condition()));
    case kOperationEnable:
      return Result::Answer(std::to_string(status_.operation.enable));
    case kQuestionableEvent:
      return Result::Answer(std::to_string(status_.questionable.TakeEvents()));
    case kQuestionableCondition:
      return Result::Answer(std::to_string(status_.questionable.condition()));
    case kQuestionableEnable:
      return Result::Answer(std::to_string(status_.questionable.enable));
    case kHeaders:
      return Result::Answer(DefiniteLengthBlock(HeaderList()));
    default:
      return Result::Fail(Error::kUndefinedHeader, "");
  }
}

Result Session::SetRegister(const MessageUnit &unit, unsigned max,
                            const std::function<void(unsigned)> &store) {
  const Converted<unsigned> value = ToRegisterValue(unit.parameters.front(), max);
  if (const Failure *failure = std::get_if<Failure>(&value)) {
    return Result::Fail(failure->error, failure->detail);
  }
  store(std::get<unsigned>(value));
  return Result::Done();
}

std::optional<Result> Session::LibrarySet(int id, const MessageUnit &unit) {
  switch (id) {
    case kClear:
      errors_.Clear();
      status_.ClearEvents();
      opcArmed_ = false;
      return Result::Done();
    case kEventEnable:
      return SetRegister(unit, 255, [this](unsigned value) {
        status_.eventEnable = static_cast<std::uint8_t>(value);
      });
    case kServiceEnable:
      return SetRegister(unit, 255, [this](unsigned value) {
        status_.serviceEnable = static_cast<std::uint8_t>(value);
      });
    case kOperationEnable:
      return SetRegister(unit, 32767, [this](unsigned value) {
        status_.operation.enable = static_cast<std::uint16_t>(value);
      });
    case kQuestionableEnable:
      return SetRegister(unit, 32767, [this](unsigned value) {
        status_.questionable.enable = static_cast<std::uint16_t>(value);
      });
    case kOperationComplete:
      if (device_.OperationPending()) {
        opcArmed_ = true;
      } else {
        status_.SetOperationComplete();
      }
      return Result::Done();
    case kWait:
      if (device_.OperationPending()) {
        waiting_ = Wait::kOperation;
        answerOperation_ = false;
        return std::nullopt;
      }
      return Result::Done();
    case kStatusPreset:
      status_.Preset();
      return Result::Done();
    default:
      return Result::Fail(Error::kUndefinedHeader, "");
  }
}

void Session::ReadConditions() {
  status_.operation.SetCondition(device_.OperationCondition());
  status_.questionable.SetCondition(device_.QuestionableCondition());
}

std::string Session::HeaderList() const {
  std::string list;
  for (const CommandTable *table : {&LibraryTable(), &deviceCommands_}) {
    for (const CommandRow &row : table->rows()) list += ListedHeader(row);
  }
  return list;
}

void Session::DeviceClear() {
  ++clears_;
  partial_.clear();
  overrun_ = false;
  messages_.clear();
  current_ = {};
  nextUnit_ = 0;
  inMessage_ = false;
  responses_.clear();
  answered_ = false;
  waiting_ = Wait::kNone;
  opcArmed_ = false;
}

void Session::OperationChanged() {
  ReadConditions();
  if (device_.OperationPending()) return;
  if (opcArmed_) {
    status_.SetOperationComplete();
    opcArmed_ = false;
  }
  if (waiting_ == Wait::kOperation) {
    if (answerOperation_) Answer("1");
    waiting_ = Wait::kNone;
    Run();
  }
}

}  // namespace scpi
