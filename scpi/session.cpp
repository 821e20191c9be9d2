/*
 * Receive cuts incoming bytes into newline-ended messages and queues them, and Run carries each
 * parsed message out one unit at a time. Each unit is looked up in one table that joins the
 * device's rows with the session's own rows. A device unit goes to the device, which may answer
 * later; an own unit goes to a member handler. Finish is the one way back: it queues errors,
 * gathers answers, clears the wait and re-enters Run. Answers of one message are joined with ';'
 * and sent once by EndMessage. A unit can leave waiting_ set, which pauses everything until Finish
 * or OperationChanged resumes it; DeviceClear drops queued work and silences device results from
 * before it.
 */
#include "scpi/session.h"

#include <algorithm>
#include <variant>

#include "scpi/parameters.h"

namespace scpi {
namespace {

// The edition of the command standard the commands follow.
constexpr std::string_view kScpiVersion = "1999.0";

// kNothing serves headers that take no parameter, and kWholeNumber serves the enable registers,
// which take one number.
constexpr ParameterSpec kNothing{};
constexpr ParameterSpec kWholeNumber{.kind = ParameterSpec::Kind::kNumber};
// The enables: whole numbers, a value rounded to the nearest.
constexpr Range kByteRange{0, 255, 0, 1};
// 32767 keeps the written value within 15 bits before SetConditionEnable casts it to
// std::uint16_t.
constexpr Range kWordRange{0, 32767, 0, 1};

// Errors are stored as negative numbers, and the command-error class spans 100 to 199 once
// negated; an error of value -113 gives 113 and counts, while -222 does not.
bool IsCommandError(Error error) {
  const int number = -static_cast<int>(error);
  return number >= 100 && number < 200;
}

/// A header as SYSTem:HELP:HEADers? lists it: the pattern, with "?/qonly/" when it is only a
/// query and "/nquery/" when it has no query.
std::string ListedHeader(const CommandRow &row) {
  // For example, a query-only row "SYSTem:VERSion" is listed as "SYSTem:VERSion?/qonly/", and a
  // kBoth row gets no mark.
  std::string line(row.pattern);
  if (row.form == Form::kQuery) line += "?/qonly/";
  if (row.form == Form::kSet) line += "/nquery/";
  return line + '\n';
}

template <class Handler>
Form FormOf(Handler set, Handler query) {
  // A row with no set handler is query-only; one with a set handler but no query handler is
  // set-only.
  if (set == nullptr) return Form::kQuery;
  return query == nullptr ? Form::kSet : Form::kBoth;
}

// Keeps the error and its detail text unchanged.
Result Failed(const Failure &failure) { return Result::Fail(failure.error, failure.detail); }

}  // namespace

// What every instrument answers the same way. *IDN?, *RST, *TST? and *TRG belong to the device.
// clang-format off
std::span<const Session::OwnCommand> Session::OwnCommands() {
  using S = Session;
  using R = StatusRegisters;
  // The array is static so the span returned below stays valid for the program's life. A row given
  // only four values has a null query, which makes it set-only. JoinedRows gives each row its
  // index as its id, and ExecuteUnit uses that id to index back into this array.
  static constexpr OwnCommand kCommands[] = {
      // pattern, takes, range, set, query
      {"*CLS", kNothing, {}, &S::ClearStatus},
      {"*ESE", kWholeNumber, kByteRange, &S::SetByteEnable<&R::eventEnable>,
       &S::AnswerByteEnable<&R::eventEnable>},
      {"*ESR", kNothing, {}, nullptr, &S::AnswerEventStatus},
      {"*SRE", kWholeNumber, kByteRange, &S::SetByteEnable<&R::serviceEnable>,
       &S::AnswerByteEnable<&R::serviceEnable>},
      {"*STB", kNothing, {}, nullptr, &S::AnswerStatusByte},
      {"*OPC", kNothing, {}, &S::ArmOperationComplete, &S::AnswerOperationComplete},
      {"*WAI", kNothing, {}, &S::WaitForOperations},
      {"SYSTem:ERRor[:NEXT]", kNothing, {}, nullptr, &S::AnswerNextError},
      {"SYSTem:ERRor:COUNt", kNothing, {}, nullptr, &S::AnswerErrorCount},
      {"SYSTem:VERSion", kNothing, {}, nullptr, &S::AnswerVersion},
      {"STATus:OPERation[:EVENt]", kNothing, {}, nullptr, &S::AnswerEvents<&R::operation>},
      {"STATus:OPERation:CONDition", kNothing, {}, nullptr, &S::AnswerCondition<&R::operation>},
      {"STATus:OPERation:ENABle", kWholeNumber, kWordRange, &S::SetConditionEnable<&R::operation>,
       &S::AnswerConditionEnable<&R::operation>},
      {"STATus:QUEStionable[:EVENt]", kNothing, {}, nullptr, &S::AnswerEvents<&R::questionable>},
      {"STATus:QUEStionable:CONDition", kNothing, {}, nullptr,
       &S::AnswerCondition<&R::questionable>},
      {"STATus:QUEStionable:ENABle", kWholeNumber, kWordRange,
       &S::SetConditionEnable<&R::questionable>, &S::AnswerConditionEnable<&R::questionable>},
      {"STATus:PRESet", kNothing, {}, &S::PresetStatus},
      {"SYSTem:HELP:HEADers", kNothing, {}, nullptr, &S::AnswerHeaders},
  };
  return kCommands;
}
// clang-format on

// The session's own rows are known by their place among them.
std::vector<CommandRow> Session::JoinedRows(const CommandTable &deviceCommands) {
  // Device rows come first, so ExecuteUnit can tell a row's owner by whether its index falls below
  // the device row count.
  std::vector<CommandRow> rows(deviceCommands.rows().begin(), deviceCommands.rows().end());
  int place = 0;
  for (const OwnCommand &command : OwnCommands()) {
    // place is the row's index in OwnCommands, stored as the row id.
    rows.push_back({command.pattern, FormOf(command.set, command.query), place++});
  }
  return rows;
}

// commands_ is built from rows_, so rows_ must be declared before it for the member to be ready.
// self_ is a shared cell holding this, and device callbacks keep only weak copies of it.
Session::Session(const CommandTable &deviceCommands, Device &device,
                 std::function<void(std::string_view)> send)
    : deviceCommands_(deviceCommands),
      rows_(JoinedRows(deviceCommands)),
      commands_(rows_),
      device_(device),
      send_(std::move(send)),
      self_(std::make_shared<Session *>(this)) {}

// Resetting self_ first makes every weak copy held by a pending device callback expire before any
// member is torn down.
Session::~Session() { self_.reset(); }

// Bytes without a newline stay in partial_ until a later call brings the rest. For example,
// "A;B\r\nC" queues "A;B" and leaves "C" waiting. Once partial_ exceeds kMaxMessageSize, its
// memory is freed and a nullopt is queued in its place, so the overrun is reported in its turn.
// The bytes up to the next newline are then dropped.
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
      // A trailing carriage return is stripped, so CRLF and LF endings read the same.
      if (partial_.ends_with('\r')) partial_.pop_back();
      messages_.push_back(std::move(partial_));
    }
    // A moved-from string is cleared so it can be reused. The overrun flag ends at each newline,
    // so the next message starts fresh.
    partial_.clear();
    overrun_ = false;
    bytes.remove_prefix(newline + 1);
  }
  Run();
}

// Finish calls Run, and a device may call Finish before Execute returns. The running_ guard makes
// that nested call return at once, and the outer loop carries on with the next unit.
void Session::Run() {
  if (running_) return;  // a device that finished at once: the loop below goes on
  running_ = true;
  while (waiting_ == Wait::kNone) {
    // The loop stops when no message is in hand and none is queued.
    if (!inMessage_ && !NextMessage()) break;
    if (nextUnit_ < current_.units.size()) {
      ExecuteUnit(current_.units[nextUnit_++]);
      continue;
    }
    // A parse error of the message is queued only after its parsed units have run. Finish and
    // Answer clear it when they discard the rest of the message, so it is not reported twice.
    if (current_.error != Error::kNone) QueueError(current_.error, current_.detail);
    EndMessage();
  }
  running_ = false;
}

bool Session::NextMessage() {
  // Each overrun placeholder at the front becomes one queued error, in the order the messages
  // arrived.
  while (!messages_.empty() && !messages_.front()) {
    messages_.pop_front();
    QueueError(Error::kInputBufferOverrun, "a message is longer than 65536 bytes");
  }
  if (messages_.empty()) return false;
  // Parsing happens here, one message at a time, so a message is not parsed until the one before
  // it has finished.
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
  // send_ is handed a view into responses_, so the buffer is cleared only after send_ returns.
  responses_.clear();
  answered_ = false;
  inMessage_ = false;
}

void Session::Answer(std::string text) {
  // If the answers would reach kMaxResponseSize, the answers gathered so far are dropped and the
  // rest of the units are skipped. The message's parse error is cleared so that only the
  // too-much-data error is queued.
  if (responses_.size() + text.size() >= kMaxResponseSize) {
    responses_.clear();
    answered_ = false;
    nextUnit_ = current_.units.size();
    current_.error = Error::kNone;
    QueueError(Error::kTooMuchData, "the answers of one message exceed 1 MiB");
    return;
  }
  // Answers are joined in order: "1" and then "0" become "1;0".
  if (answered_) responses_ += ';';
  responses_ += text;
  answered_ = true;
}

void Session::QueueError(Error error, std::string_view detail) {
  // The error goes to the queue, sets its event status bit through RecordError, and is passed to
  // onError when that callback is set.
  errors_.Push(error, detail);
  status_.RecordError(error);
  if (onError) onError(error, FormatError(error, detail));
}

// This takes results a device reports outside a unit's completion. Operation events are latched
// even when there is no error.
void Session::QueueLater(const Result &result) {
  status_.operation.LatchEvents(result.operationEvents);
  if (result.error == Error::kNone) return;
  // A result marked oncePerSession is dropped when its detail text was already queued once in this
  // session.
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
  // A response is kept only on success or a warning, so a failing query contributes only the
  // placeholder above.
  if (result.response && (result.error == Error::kNone || IsWarning(result.error))) {
    Answer(std::move(*result.response));
  }
  // Clearing the wait before Run lets the loop take the next unit.
  waiting_ = Wait::kNone;
  Run();
}

void Session::ExecuteUnit(const MessageUnit &unit) {
  // waiting_ is set before dispatch so that Run's loop stops unless a handler finishes at once
  // through Finish.
  queryInHand_ = unit.query;
  waiting_ = Wait::kDevice;
  const CommandRow *row = commands_.Find(unit);
  if (row == nullptr) {
    // An unmatched header is either one whose numeric suffix is out of range or one that is
    // undefined.
    const bool suffix = commands_.SuffixOutOfRange(unit);
    Finish(Result::Fail(suffix ? Error::kHeaderSuffixOutOfRange : Error::kUndefinedHeader,
                        HeaderText(unit)));
    return;
  }
  // The place is found by pointer arithmetic, which needs Find to return a pointer into rows_.
  const auto place = static_cast<std::size_t>(row - rows_.data());
  if (place < deviceCommands_.rows().size()) {
    ExecuteOnDevice(deviceCommands_.rows()[place], unit);
  } else {
    ExecuteOwn(OwnCommands()[static_cast<std::size_t>(row->id)], unit);
  }
}

void Session::ExecuteOnDevice(const CommandRow &row, const MessageUnit &unit) {
  // The done callback carries a weak copy of self_ and the clears_ count. A result that arrives
  // after the session is gone, or after a DeviceClear, is dropped.
  std::weak_ptr<Session *> self = self_;
  device_.Execute(
      row, unit, {client, nextUnit_ < current_.units.size() ? &current_.units[nextUnit_] : nullptr},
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

// Nothing comes back while the unit waits for an operation: OperationChanged ends the wait.
void Session::ExecuteOwn(const OwnCommand &command, const MessageUnit &unit) {
  Converted<SettingValue> value = SettingValue();
  // A set reads its parameters. A query may carry MIN, MAX or DEF, which is answered straight from
  // the range without the handler.
  if (!unit.query) {
    value = ReadSetting(unit, command.parameter, command.range);
  } else if (auto limit = ReadQueryLimit(unit, command.parameter, command.range)) {
    if (const auto *failure = std::get_if<Failure>(&*limit)) return Finish(Failed(*failure));
    return Finish(Result::Answer(std::move(std::get<std::string>(*limit))));
  }
  if (const auto *failure = std::get_if<Failure>(&value)) return Finish(Failed(*failure));
  // Conditions are refreshed first so that status queries see the device's current state.
  ReadConditions();
  const OwnHandler handler = unit.query ? command.query : command.set;
  // A handler returning nullopt has set waiting_ to kOperation, and OperationChanged ends that
  // wait later.
  if (std::optional<Result> result = (this->*handler)(std::get<SettingValue>(value))) {
    Finish(std::move(*result));
  }
}

std::optional<Result> Session::ClearStatus(const SettingValue &) {
  errors_.Clear();
  status_.ClearEvents();
  // Also disarms a pending *OPC, so it will not set operation complete later.
  opcArmed_ = false;
  return Result::Done();
}

std::optional<Result> Session::AnswerEventStatus(const SettingValue &) {
  // Reading the event status register clears it.
  return Result::Answer(std::to_string(status_.TakeEventStatus()));
}

std::optional<Result> Session::AnswerStatusByte(const SettingValue &) {
  // The message-available bit reflects answers already gathered in this message. For example, in
  // "*ESE?;*STB?" the first answer makes that bit set.
  return Result::Answer(
      std::to_string(status_.StatusByte(errors_.Count() > 0, !responses_.empty())));
}

std::optional<Result> Session::ArmOperationComplete(const SettingValue &) {
  // While an operation is pending, the completion bit is deferred to OperationChanged.
  if (device_.OperationPending()) {
    opcArmed_ = true;
  } else {
    status_.SetOperationComplete();
  }
  return Result::Done();
}

std::optional<Result> Session::AnswerOperationComplete(const SettingValue &) {
  // *OPC? answers "1" at once when nothing is pending; otherwise OperationChanged gives the "1"
  // later.
  if (!device_.OperationPending()) return Result::Answer("1");
  waiting_ = Wait::kOperation;
  answerOperation_ = true;
  return std::nullopt;
}

std::optional<Result> Session::WaitForOperations(const SettingValue &) {
  // *WAI waits the same way as *OPC?, but it answers nothing.
  if (!device_.OperationPending()) return Result::Done();
  waiting_ = Wait::kOperation;
  answerOperation_ = false;
  return std::nullopt;
}

std::optional<Result> Session::AnswerNextError(const SettingValue &) {
  return Result::Answer(errors_.Pop());
}

std::optional<Result> Session::AnswerErrorCount(const SettingValue &) {
  return Result::Answer(std::to_string(errors_.Count()));
}

std::optional<Result> Session::AnswerVersion(const SettingValue &) {
  return Result::Answer(std::string(kScpiVersion));
}

std::optional<Result> Session::PresetStatus(const SettingValue &) {
  status_.Preset();
  return Result::Done();
}

std::optional<Result> Session::AnswerHeaders(const SettingValue &) {
  // The header list is wrapped as one definite-length block.
  return Result::Answer(DefiniteLengthBlock(HeaderList()));
}

// Templating on the member pointer lets one function serve both *ESE and *SRE. The value has
// passed ReadSetting with kByteRange, so the cast keeps it within 0 to 255.
template <std::uint8_t StatusRegisters::*enable>
std::optional<Result> Session::SetByteEnable(const SettingValue &value) {
  status_.*enable = static_cast<std::uint8_t>(std::get<double>(value));
  return Result::Done();
}

template <std::uint8_t StatusRegisters::*enable>
std::optional<Result> Session::AnswerByteEnable(const SettingValue &) {
  return Result::Answer(std::to_string(status_.*enable));
}

template <ConditionRegister StatusRegisters::*which>
std::optional<Result> Session::AnswerEvents(const SettingValue &) {
  // Reading an event register clears it, because TakeEvents is used.
  return Result::Answer(std::to_string((status_.*which).TakeEvents()));
}

template <ConditionRegister StatusRegisters::*which>
std::optional<Result> Session::AnswerCondition(const SettingValue &) {
  return Result::Answer(std::to_string((status_.*which).condition()));
}

template <ConditionRegister StatusRegisters::*which>
std::optional<Result> Session::SetConditionEnable(const SettingValue &value) {
  (status_.*which).enable = static_cast<std::uint16_t>(std::get<double>(value));
  return Result::Done();
}

template <ConditionRegister StatusRegisters::*which>
std::optional<Result> Session::AnswerConditionEnable(const SettingValue &) {
  return Result::Answer(std::to_string((status_.*which).enable));
}

void Session::ReadConditions() {
  // This copies the device's current condition bits into the two condition registers.
  status_.operation.SetCondition(device_.OperationCondition());
  status_.questionable.SetCondition(device_.QuestionableCondition());
}

// An own row a device row of the same pattern takes over is not listed twice.
std::string Session::HeaderList() const {
  // Own rows are listed first, skipping any whose exact pattern a device row repeats; device rows
  // follow. Equality is exact, so "A[:B]" and "A" both stay listed.
  const std::span<const CommandRow> deviceRows = deviceCommands_.rows();
  const auto fromDevice = [&](const CommandRow &row) {
    return std::ranges::any_of(
        deviceRows, [&](const CommandRow &device) { return device.pattern == row.pattern; });
  };
  std::string list;
  for (const CommandRow &row : std::span(rows_).subspan(deviceRows.size())) {
    if (!fromDevice(row)) list += ListedHeader(row);
  }
  for (const CommandRow &row : deviceRows) list += ListedHeader(row);
  return list;
}

void Session::DeviceClear() {
  // Bumping clears_ voids every outstanding device completion. Buffered bytes, queued messages,
  // the message in hand, gathered answers and any wait are dropped. The error queue and status
  // registers are kept.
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
  // While an operation is still pending, only the conditions are refreshed.
  ReadConditions();
  if (device_.OperationPending()) return;
  if (opcArmed_) {
    status_.SetOperationComplete();
    opcArmed_ = false;
  }
  // This resumes a parked *OPC? or *WAI, and only *OPC? adds its "1" to the answers.
  if (waiting_ == Wait::kOperation) {
    if (answerOperation_) Answer("1");
    waiting_ = Wait::kNone;
    Run();
  }
}

}  // namespace scpi
