#include "varnel_device.h"

#include <variant>

namespace varnel::serve {
namespace {

bool IsCommandError(scpi::Error error) {
  const int number = static_cast<int>(error);
  return number <= -100 && number > -200;
}

}  // namespace

using scpi::Result;

VarnelDevice::VarnelDevice(InstrumentFacts facts, InstrumentWorker &worker, ToneSetter setTone,
                           LinkReopening reopening, LinkChecker checkLink)
    : facts_(std::move(facts)),
      worker_(worker),
      setTone_(std::move(setTone)),
      reopening_(std::move(reopening)),
      checkLink_(std::move(checkLink)),
      savedStates_(facts_.savedStatesFile) {}

void VarnelDevice::Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit,
                           const scpi::Caller &caller, std::function<void(Result)> done,
                           std::function<void(Result)> later) {
  const DeviceCommand &command = DeviceCommandRows()[static_cast<std::size_t>(row.id)];
  if (!unit.query && command.sendsTone) done = SendingWhatIsDue(caller, std::move(done), later);
  Call call{command, RangeOf(command), {}, &unit, caller, std::move(done), std::move(later)};
  if (unit.query) {
    Query(call, unit);
  } else {
    Set(call, unit);
  }
}

// A tone command that left a tone due passes it on to the next unit of its message when that one
// sends a tone too; else (it was refused, or the rest of the message is dropped for a command
// error) the due tone goes out now, so that a message never leaves one behind.
VarnelDevice::Done VarnelDevice::SendingWhatIsDue(const scpi::Caller &caller, Done done,
                                                  Done later) {
  return [this, passesOn = NextSendsTone(caller), done = std::move(done),
          later = std::move(later)](Result result) mutable {
    const bool commandError = IsCommandError(result.error);
    if (due_ == DueTone::kNone || (passesOn && !commandError)) return done(std::move(result));
    SendDue([done = std::move(done), later = std::move(later),
             result = std::move(result)](Result sent) mutable {
      if (sent.error != scpi::Error::kNone) later(std::move(sent));
      done(std::move(result));
    });
  };
}

void VarnelDevice::Set(Call &call, const scpi::MessageUnit &unit) {
  if (call.command.needsInstrument && linkLost_) return call.Reply(InstrumentAway());
  if (call.command.refusedWhileSweeping && (sweep_ || armed_)) {
    return call.Reply(Result::Fail(scpi::Error::kSettingsConflict,
                                   sweep_ ? "a sweep is running; ABORt ends it"
                                          : "a sweep is armed for triggers; ABORt disarms it"));
  }
  auto value = scpi::ReadSetting(unit, call.command.parameter, call.range);
  if (auto *failure = std::get_if<scpi::Failure>(&value)) {
    return call.Reply(Result::Fail(failure->error, std::move(failure->detail)));
  }
  call.value = std::move(std::get<scpi::SettingValue>(value));
  (this->*call.command.handlers.set)(call);
}

// A query may name MINimum, MAXimum or DEFault to learn that value instead of the present one.
void VarnelDevice::Query(Call &call, const scpi::MessageUnit &unit) {
  const scpi::Range limits =
      call.command.limitsNow != nullptr ? (this->*call.command.limitsNow)() : call.range;
  auto limit = scpi::ReadQueryLimit(unit, call.command.parameter, limits);
  if (!limit) return (this->*call.command.handlers.query)(call);
  if (auto *failure = std::get_if<scpi::Failure>(&*limit)) {
    return call.Reply(Result::Fail(failure->error, std::move(failure->detail)));
  }
  call.Reply(Result::Answer(std::move(std::get<std::string>(*limit))));
}

scpi::Range VarnelDevice::RangeOf(const DeviceCommand &command) const {
  return command.rangeNow != nullptr ? (this->*command.rangeNow)() : command.range;
}

// A triggered point whose tone is not set yet is part of the sweep, armed or not.
std::uint16_t VarnelDevice::OperationCondition() const {
  const bool sweeping = sweep_ || armed_ || triggeredTones_ > 0;
  const bool waiting = armed_ && triggeredTones_ == 0;
  return static_cast<std::uint16_t>((sweeping ? scpi::kOperationSweeping : 0) |
                                    (waiting ? kOperationWaitingForTrigger : 0));
}

std::uint16_t VarnelDevice::QuestionableCondition() const {
  return static_cast<std::uint16_t>((levelMissed_ ? scpi::kQuestionablePower : 0) |
                                    (linkLost_ ? kQuestionableLinkLost : 0));
}

}  // namespace varnel::serve
