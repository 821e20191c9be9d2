// device_command.h - one row of the device's command table: what the command is (its header
// pattern, what it takes, the range of its numbers), what carries it out (its set and query
// handlers), and, for a command that sets one of the instrument's settings, which one, its *RST
// default (the range's DEF) and the key *SAV keeps it under. The device reads the parameters from
// the row before a handler runs, and answers a query's MIN, MAX or DEF from it, so that a handler
// only ever sees a value it can act on; a recalled state is read by the same rows.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "scpi/parameters.h"
#include "scpi/session.h"
#include "scpi/setting.h"
#include "settings.h"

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

/// The member of Settings a row sets and answers: a number, a list of numbers, ON|OFF, or a
/// choice among the row's words (a mode, a spacing, or two words kept as false and true).
using SettingMember =
    std::variant<std::monostate, double Settings::*, std::vector<double> Settings::*,
                 bool Settings::*, Settings::Mode Settings::*, Settings::Spacing Settings::*>;

struct DeviceCommand {
  std::string_view pattern;  // as the command table takes it: "[SOURce:]FREQuency:STARt"
  scpi::ParameterSpec parameter =
      {};  // what the command takes (and whether its query takes limits)
  scpi::Range range = {0.0, 0.0, 0.0};  // of its numbers, and what MIN, MAX and DEF stand for
  Handlers handlers = {};
  SettingMember member = {};          // the setting it sets and answers, if any
  std::string_view savedKey = {};     // the key *SAV keeps that setting under
  RangeHandler rangeNow = nullptr;    // in place of range, for one that the settings move
  RangeHandler limitsNow = nullptr;   // what a query's MIN, MAX and DEF give, where they move
  bool refusedWhileSweeping = false;  // the command (not the query) is -221 while a sweep runs
  bool needsInstrument = false;       // the command (not the query) is -241 while it is away
  bool sendsTone = false;             // the command sets a tone (at the end of its message)
};

/// The rows of the device's commands, in the order of its table (varnel_commands.cpp).
std::span<const DeviceCommand> DeviceCommandRows();

/// One command being carried out: its row, its range as it stands now, what its parameters were
/// read into (a command's), who sent it, and where its outcome goes.
struct Call {
  const DeviceCommand &command;
  scpi::Range range;
  scpi::SettingValue value;
  const scpi::MessageUnit *unit;  // as it was received, for a handler that reads it again
  scpi::Caller caller;
  std::function<void(scpi::Result)> done;   // the outcome, exactly once
  std::function<void(scpi::Result)> later;  // an error after done (a sweep it started)

  void Reply(scpi::Result result) { done(std::move(result)); }
  /// Answers a number as the range writes it: whole Hz in plain digits, else the shortest text.
  void AnswerNumber(double number) {
    Reply(scpi::Result::Answer(scpi::FormatInRange(number, range)));
  }
};

}  // namespace varnel::serve
