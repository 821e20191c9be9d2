// device_command.h - one row of the device's command table: what the command is (its header
// pattern, what it takes, the range of its numbers) and what carries it out (its set and query
// handlers). The device reads the parameters from the row before a handler runs, and answers a
// query's MIN, MAX or DEF from it, so that a handler only ever sees a value it can act on.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "scpi/parameters.h"
#include "scpi/session.h"
#include "scpi/setting.h"

namespace varnel::serve {

class VarnelDevice;
struct Call;

/// Carries out a command or answers a query; calls call.done exactly once, now or later.
using CommandHandler = void (VarnelDevice::*)(Call &call);
/// A range that depends on the device's settings (the levels reached at the frequency set).
using RangeHandler = scpi::Range (VarnelDevice::*)() const;

/// What carries a command out: its set handler (null: there is no command form) and its query
/// handler (null: there is no query form).
struct Handlers {
  CommandHandler set = nullptr;
  CommandHandler query = nullptr;
};

struct DeviceCommand {
  std::string_view pattern;       // as the command table takes it: "[SOURce:]FREQuency:STARt"
  scpi::ParameterSpec parameter;  // what the command takes (and whether its query takes limits)
  scpi::Range range;              // of its numbers, and what MIN, MAX and DEF stand for
  Handlers handlers;
  RangeHandler rangeNow = nullptr;    // in place of range, for one that the settings move
  bool refusedWhileSweeping = false;  // the command (not the query) is -221 while a sweep runs
  bool needsInstrument = false;       // the command (not the query) is -241 while it is away
};

/// One command being carried out: its row, its range as it stands now, what its parameters were
/// read into (a command's), and where its outcome goes.
struct Call {
  const DeviceCommand &command;
  scpi::Range range;
  scpi::SettingValue value;
  std::function<void(scpi::Result)> done;   // the outcome, exactly once
  std::function<void(scpi::Result)> later;  // an error after done (a sweep it started)

  void Reply(scpi::Result result) { done(std::move(result)); }
  /// Answers a number as the range writes it: whole Hz in plain digits, else the shortest text.
  void AnswerNumber(double number) {
    Reply(scpi::Result::Answer(scpi::FormatInRange(number, range)));
  }
};

}  // namespace varnel::serve
