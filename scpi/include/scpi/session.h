// session.h - one connection's conversation: the bytes it sends cut into messages, every unit
// carried out in order, the answers of a message sent together, the connection's own error
// queue and status registers. The commands every instrument has (the IEEE 488.2 common commands,
// SYSTem:ERRor, SYSTem:VERSion, SYSTem:HELP:HEADers, STATus:OPERation, STATus:QUEStionable) are
// rows of the session's own, after the Device's rows in the one table a header is looked up in:
// a device that has a row of the same header answers it instead. Every query answers, in its
// place in the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/command_table.h"
#include "scpi/error_queue.h"
#include "scpi/program_message.h"
#include "scpi/setting.h"
#include "scpi/status_registers.h"

namespace scpi {

/// What a device command gives back: an answer (queries), or an error to queue.
struct Result {
  std::optional<std::string> response;
  Error error = Error::kNone;
  std::string detail;
  /// An error given through `later` as a note: a session queues it the first time only.
  bool oncePerSession = false;
  /// Operation status event bits that `later` latches in the session (an event it did not see
  /// rise in the condition: its sweep ended by another client).
  std::uint16_t operationEvents = 0;

  static Result Done() { return {}; }
  static Result Note(Error error, std::string detail) {
    return {std::nullopt, error, std::move(detail), true};
  }
  static Result Answer(std::string text) { return {std::move(text), Error::kNone, {}}; }
  static Result Fail(Error error, std::string detail) {
    return {std::nullopt, error, std::move(detail)};
  }
};

/// Who sent a unit, and where it stands in its message.
struct Caller {
  std::string_view client;  // the connection as messages and logs name it: "127.0.0.1:40312"
  const MessageUnit *next = nullptr;  // the unit after it in the same message, if there is one
};

/// What a session asks of the instrument behind it.
class Device {
 public:
  virtual ~Device() = default;
  /// Carries out `unit`, matched to `row` of the device's table (*IDN?, *RST, *TST? and *TRG
  /// are the device's too, and any of the session's own that the device's table has). Calls
  /// `done` exactly once: before returning, or later on the thread that owns the session. `later`
  /// queues an error in the session for what the command set going and what fails after `done` (a
  /// sweep); it does nothing once the session has ended.
  virtual void Execute(const CommandRow &row, const MessageUnit &unit, const Caller &caller,
                       std::function<void(Result)> done, std::function<void(Result)> later) = 0;
  /// Whether an operation that *OPC, *OPC? and *WAI wait for (a single sweep) still runs.
  virtual bool OperationPending() const = 0;
  /// The operation status condition (kOperationSweeping while a sweep or list runs).
  virtual std::uint16_t OperationCondition() const = 0;
  /// The questionable status condition (kQuestionablePower while the level asked for is not
  /// the one that goes out); a device that cannot miss what it is asked for has none.
  virtual std::uint16_t QuestionableCondition() const { return 0; }
};

/// What a query that fails with an execution or device error answers in its place (the
/// standard's not-a-number), so that every query of a message has its answer and the client
/// never waits for one that is not coming; the error says why.
inline constexpr std::string_view kNotANumberResponse = "9.91E+37";

class Session {
 public:
  /// The longest message taken; a longer one is dropped whole with -363 input buffer overrun.
  static constexpr std::size_t kMaxMessageSize = 64 * 1024;
  /// The most the answers of one message may add up to; beyond it they are dropped with -223
  /// too much data, and the rest of the message is not carried out.
  static constexpr std::size_t kMaxResponseSize = 1024 * 1024;

  /// `send` receives each response message, its newline included. `deviceCommands` must
  /// outlive the session.
  Session(const CommandTable &deviceCommands, Device &device,
          std::function<void(std::string_view)> send);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  /// Takes bytes as they arrive and carries out every complete message, until one waits.
  void Receive(std::string_view bytes);
  /// True while a unit waits for the device or for an operation (*OPC?, *WAI); the messages
  /// after it wait too, so the caller should hold back further input meanwhile.
  bool Waiting() const { return waiting_ != Wait::kNone; }
  /// True while a message received whole is not yet carried out (waiting, or behind one that
  /// waits): its answers are still to come.
  bool Busy() const { return inMessage_ || !messages_.empty(); }
  /// The device clear of IEEE 488.2: drops the input not yet carried out (the message being
  /// received and the whole ones waiting), the unit waiting (for the device, whose completion is
  /// then ignored whenever it comes, or for an operation: *OPC?, *WAI), an *OPC armed, and the
  /// answers not yet sent. The error queue, the status registers and the device's settings stay,
  /// and what the device gives through `later` still reaches the queue.
  void DeviceClear();
  /// Tells the session that the device's operations or conditions changed: a waiting *OPC?
  /// or *WAI may go on, and a rising condition bit latches in its event register.
  void OperationChanged();
  /// Queues an error that did not come from a command of this session (a sweep it started
  /// that failed, for instance).
  void QueueError(Error error, std::string_view detail);
  /// Queues what a device gives through `later`: an error, or a note not queued before.
  void QueueLater(const Result &result);
  /// Called after every error queued, with its number and its formatted entry (for a log).
  std::function<void(Error error, std::string_view entry)> onError;
  /// The connection as the device names it to other clients ("127.0.0.1:40312").
  std::string client;

 private:
  enum class Wait { kNone, kDevice, kOperation };

  /// Carries out a command of the session's own with the value its parameters were read into
  /// (a query's: none). \returns its result; nothing while it waits for an operation.
  using OwnHandler = std::optional<Result> (Session::*)(const SettingValue &value);
  /// A command every instrument answers the same way, a row as a device's are: its pattern, what
  /// it takes and the range of its numbers, and its set and query handlers (null: no such form).
  struct OwnCommand {
    std::string_view pattern;
    ParameterSpec parameter;
    Range range;
    OwnHandler set = nullptr;
    OwnHandler query = nullptr;
  };
  static std::span<const OwnCommand> OwnCommands();
  /// The device's rows, then the session's own: the one table a header is looked up in.
  static std::vector<CommandRow> JoinedRows(const CommandTable &deviceCommands);

  void Run();
  bool NextMessage();
  void ExecuteUnit(const MessageUnit &unit);
  void ExecuteOnDevice(const CommandRow &row, const MessageUnit &unit);
  /// The row's parameters read (a query's: MIN, MAX or DEF answered from it), then its handler.
  void ExecuteOwn(const OwnCommand &command, const MessageUnit &unit);
  void Finish(Result result);
  void Answer(std::string text);
  void EndMessage();
  /// The device's operation and questionable conditions, read into the status registers.
  void ReadConditions();
  /// SYSTem:HELP:HEADers?: every header as a block, one a line: the session's own (those the
  /// device has not taken over), then the device's.
  std::string HeaderList() const;

  // The handlers of the session's own rows (OwnCommands).
  std::optional<Result> ClearStatus(const SettingValue &none);
  std::optional<Result> AnswerEventStatus(const SettingValue &none);
  std::optional<Result> AnswerStatusByte(const SettingValue &none);
  std::optional<Result> ArmOperationComplete(const SettingValue &none);
  std::optional<Result> AnswerOperationComplete(const SettingValue &none);
  std::optional<Result> WaitForOperations(const SettingValue &none);
  std::optional<Result> AnswerNextError(const SettingValue &none);
  std::optional<Result> AnswerErrorCount(const SettingValue &none);
  std::optional<Result> AnswerVersion(const SettingValue &none);
  std::optional<Result> PresetStatus(const SettingValue &none);
  std::optional<Result> AnswerHeaders(const SettingValue &none);
  /// *ESE and *SRE: the enable `enable` of the status registers, set and answered.
  template <std::uint8_t StatusRegisters::*enable>
  std::optional<Result> SetByteEnable(const SettingValue &value);
  template <std::uint8_t StatusRegisters::*enable>
  std::optional<Result> AnswerByteEnable(const SettingValue &none);
  /// STATus:OPERation and STATus:QUEStionable: the register `which`'s event register (read and
  /// cleared), its condition, and its enable set and answered.
  template <ConditionRegister StatusRegisters::*which>
  std::optional<Result> AnswerEvents(const SettingValue &none);
  template <ConditionRegister StatusRegisters::*which>
  std::optional<Result> AnswerCondition(const SettingValue &none);
  template <ConditionRegister StatusRegisters::*which>
  std::optional<Result> SetConditionEnable(const SettingValue &value);
  template <ConditionRegister StatusRegisters::*which>
  std::optional<Result> AnswerConditionEnable(const SettingValue &none);

  const CommandTable &deviceCommands_;
  const std::vector<CommandRow> rows_;  // JoinedRows: the device's, then the session's own
  const CommandTable commands_;         // over rows_
  Device &device_;
  std::function<void(std::string_view)> send_;
  ErrorQueue errors_;
  StatusRegisters status_;

  std::string partial_;   // the message being received
  bool overrun_ = false;  // the message being received grew too long and is being dropped
  // Whole messages waiting their turn; none in place of one that was too long, so that its error
  // is queued in its turn, after those of the messages received before it.
  std::deque<std::optional<std::string>> messages_;
  ParsedMessage current_;
  std::size_t nextUnit_ = 0;
  bool inMessage_ = false;
  std::string responses_;
  bool answered_ = false;     // the message being carried out has answers to send
  bool queryInHand_ = false;  // the unit being carried out is a query
  Wait waiting_ = Wait::kNone;
  bool answerOperation_ = false;  // the operation wait is an *OPC? (not a *WAI)
  bool opcArmed_ = false;         // *OPC given: set the bit when no operation is pending
  bool running_ = false;
  unsigned clears_ = 0;  // device clears so far: a completion from before the last is ignored
  std::shared_ptr<Session *> self_;   // what a device completion holds; reset when the session ends
  std::set<std::string> notesGiven_;  // the details of the notes (Result::Note) queued once
};

}  // namespace scpi
