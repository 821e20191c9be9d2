// The instrument's commands, one row each: what the command takes, what carries it out, and for a
// setting its *RST value and saved key. A new plain setting is a member of Settings and a row
// here; any other command a row and one handler beside those of its kind. SYSTem:HELP:HEADers?
// lists the rows as they stand.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "level_correction.h"
#include "setting_values.h"
#include "varnel_device.h"

namespace varnel::serve {
namespace {

using Kind = scpi::ParameterSpec::Kind;
using scpi::Result;
using S = Settings;

// What the commands take.
constexpr scpi::ParameterSpec kHz{Kind::kNumber, scpi::kFrequencyUnits};
constexpr scpi::ParameterSpec kDbm{Kind::kNumber, scpi::kLevelUnits};
constexpr scpi::ParameterSpec kDb{Kind::kNumber, kDbUnits};
constexpr scpi::ParameterSpec kSeconds{Kind::kNumber, scpi::kTimeUnits};
constexpr scpi::ParameterSpec kOnOff{Kind::kBoolean};
constexpr scpi::ParameterSpec kMode{Kind::kChoice, {}, kModeWords};
constexpr scpi::ParameterSpec kCount{Kind::kNumber};
constexpr scpi::ParameterSpec kCountOrInfinity{.kind = Kind::kNumber, .takesInfinity = true};

// The words of the choices, in the order of what they store (false, true; or the enum's order).
constexpr std::array<std::string_view, 2> kSpacingWords = {"LINear", "LOGarithmic"};
constexpr std::array<std::string_view, 2> kDirectionWords = {"UP", "DOWN"};
constexpr std::array<std::string_view, 2> kTriggerSourceWords = {"IMMediate", "BUS"};
constexpr scpi::ParameterSpec kSpacing{Kind::kChoice, {}, kSpacingWords};
constexpr scpi::ParameterSpec kDirection{Kind::kChoice, {}, kDirectionWords};
constexpr scpi::ParameterSpec kTriggerSource{Kind::kChoice, {}, kTriggerSourceWords};

/// A number whose query may also name MIN, MAX or DEF.
constexpr scpi::ParameterSpec WithLimits(scpi::ParameterSpec spec) {
  spec.queryTakesLimits = true;
  return spec;
}

/// A list of one to kMostListPoints numbers of `one`'s kind.
constexpr scpi::ParameterSpec ListOf(scpi::ParameterSpec one) {
  one.kind = Kind::kNumbers;
  one.mostValues = kMostListPoints;
  return one;
}

/// `range` with another default: the same values, another *RST value.
constexpr scpi::Range Default(scpi::Range range, double def) {
  range.def = def;
  return range;
}

// A flatness point: its frequency and its dB, each read again by the handler in its own unit and
// range; the table as its queries answer it and a saved state keeps it.
constexpr scpi::Unit kPairUnits[] = {
    {"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}, {"DB", 1.0}};
constexpr scpi::ParameterSpec kPair{Kind::kNumbers, kPairUnits, {}, 2};
constexpr scpi::Range kPairRange{-1e12, 1e12, 0.0};
constexpr scpi::ParameterSpec kFlatnessHz{
    Kind::kNumbers, scpi::kFrequencyUnits, {}, kMostFlatnessPoints};
constexpr scpi::ParameterSpec kFlatnessDb{Kind::kNumbers, kDbUnits, {}, kMostFlatnessPoints};
// Whole 10 Hz steps; the span's default is that of the sweep *RST leaves.
constexpr scpi::Range kSpanRange{0.0, kFrequencyRange.max, 400e6, kHzPerStep};
constexpr scpi::Range kCentreRange{0.0, kFrequencyRange.max, 300e6, kHzPerStep};
// Two points (START and STOP) up to one per 10 Hz step of the band; the default is *RST's.
constexpr scpi::Range kSweepPointsRange{2.0, kBandTopHz / kHzPerStep, 41.0, 1.0};
constexpr scpi::Range kSlotRange{0.0, SavedStates::kSlots - 1.0, 0.0, 1.0};
// ON after *RST.
constexpr scpi::Range kOnByDefault{0.0, 1.0, 1.0};

/// Converts to any member type, so that the members an aggregate takes can be counted.
struct AnyMember {
  template <typename T>
  operator T() const;  // NOLINT(google-explicit-constructor): only ever named in unevaluated code
};

template <typename Aggregate, typename... Members>
consteval std::size_t MemberCount() {
  if constexpr (requires { Aggregate{Members{}..., AnyMember{}}; }) {
    return MemberCount<Aggregate, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

scpi::Form FormOf(const Handlers &handlers) {
  if (handlers.set == nullptr) return scpi::Form::kQuery;
  return handlers.query == nullptr ? scpi::Form::kSet : scpi::Form::kBoth;
}

/// The rows as the command table matches them: each one's id is its place.
std::vector<scpi::CommandRow> TableRows(std::span<const DeviceCommand> commands) {
  std::vector<scpi::CommandRow> rows;
  for (const DeviceCommand &command : commands) {
    rows.push_back({command.pattern, FormOf(command.handlers), static_cast<int>(rows.size())});
  }
  return rows;
}

}  // namespace

// A plain setting: stored as read, answered as the row's range writes it (setting_values.cpp). A
// list is replaced whole, or not at all when one of its values is refused (ReadSetting); an empty
// one has nothing to answer, a conflict its header names.

void VarnelDevice::StoreSetting(Call &call) {
  serve::StoreSetting(settings_, call.command, call.value);
  call.Reply(Result::Done());
}

void VarnelDevice::AnswerSetting(Call &call) {
  if (std::optional<std::string> answer = SettingAnswer(settings_, call.command, call.range)) {
    return call.Reply(Result::Answer(std::move(*answer)));
  }
  call.Reply(Result::Fail(
      scpi::Error::kSettingsConflict,
      scpi::ShortHeader(call.command.pattern) + " holds no values (none were set since *RST)"));
}

void VarnelDevice::AnswerSweepPoints(Call &call) {
  call.Reply(Result::Answer(std::to_string(SweepPoints(settings_))));
}

void VarnelDevice::AnswerListPoints(Call &call) {
  call.Reply(Result::Answer(std::to_string(settings_.listHz.size())));
}

std::span<const DeviceCommand> DeviceCommandRows() {
  using D = VarnelDevice;
  constexpr Handlers kPlain{&D::StoreSetting, &D::AnswerSetting};
  constexpr Handlers kReadOnly{.query = &D::AnswerSetting};
  // Each setting's row carries its *RST value (the range's DEF, a choice's index, ON as 1) and
  // the key *SAV keeps it under: the tone FREQ and POW set, then the others, in the order a saved
  // state's lines have always had. TONE is this instrument's own node: what went out on the wire,
  // and what the attenuator does with the level asked for.
  // clang-format off
  static constexpr DeviceCommand kRows[] = {
      {.pattern = "[SOURce:]FREQuency[:CW|:FIXed]", .parameter = WithLimits(kHz),
       .range = kFrequencyRange, .handlers = {&D::SetFrequency, &D::AnswerSetting},
       .member = &S::frequencyHz, .savedKey = "frequency_hz", .refusedWhileSweeping = true,
       .needsInstrument = true, .sendsTone = true},
      {.pattern = "[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]", .parameter = WithLimits(kDbm),
       .range = kLevelRange, .handlers = {&D::SetLevel, &D::AnswerSetting},
       .member = &S::levelDbm, .savedKey = "level_dbm", .rangeNow = &D::LevelRange,
       .refusedWhileSweeping = true, .needsInstrument = true, .sendsTone = true},
      {.pattern = "[SOURce:]FREQuency:MODE", .parameter = kMode, .handlers = kPlain,
       .member = &S::frequencyMode, .savedKey = "frequency_mode"},
      {.pattern = "[SOURce:]POWer:MODE", .parameter = kMode, .handlers = kPlain,
       .member = &S::levelMode, .savedKey = "level_mode"},
      {.pattern = "[SOURce:]FREQuency:STARt", .parameter = kHz,
       .range = Default(kFrequencyRange, kSweepStartHz), .handlers = kPlain,
       .member = &S::startHz, .savedKey = "sweep_start_hz"},
      {.pattern = "[SOURce:]FREQuency:STOP", .parameter = kHz,
       .range = Default(kFrequencyRange, kSweepStopHz), .handlers = kPlain,
       .member = &S::stopHz, .savedKey = "sweep_stop_hz"},
      {.pattern = "[SOURce:]FREQuency:STEP[:INCRement]", .parameter = kHz,
       .range = kFrequencyStepRange, .handlers = kPlain, .member = &S::stepHz,
       .savedKey = "sweep_step_hz"},
      {.pattern = "[SOURce:]POWer:STARt", .parameter = kDbm,
       .range = Default(kLevelRange, kSweepStartDbm), .handlers = kPlain,
       .member = &S::startDbm, .savedKey = "sweep_start_dbm"},
      {.pattern = "[SOURce:]POWer:STOP", .parameter = kDbm,
       .range = Default(kLevelRange, kSweepStopDbm), .handlers = kPlain,
       .member = &S::stopDbm, .savedKey = "sweep_stop_dbm"},
      {.pattern = "[SOURce:]POWer:STEP[:INCRement]", .parameter = kDb, .range = kLevelStepRange,
       .handlers = kPlain, .member = &S::stepDb, .savedKey = "sweep_step_db"},
      {.pattern = "[SOURce:]SWEep:DWELl", .parameter = WithLimits(kSeconds), .range = kDwellRange,
       .handlers = kPlain, .member = &S::dwellS, .savedKey = "sweep_dwell_s",
       .limitsNow = &D::DwellLimits},
      {.pattern = "[SOURce:]LIST:FREQuency", .parameter = ListOf(kHz), .range = kFrequencyRange,
       .handlers = kPlain, .member = &S::listHz, .savedKey = "list_frequencies_hz"},
      {.pattern = "[SOURce:]LIST:POWer", .parameter = ListOf(kDbm), .range = kLevelRange,
       .handlers = kPlain, .member = &S::listDbm, .savedKey = "list_levels_dbm"},
      {.pattern = "[SOURce:]LIST:DWELl", .parameter = ListOf(WithLimits(kSeconds)), .range = kDwellRange,
       .handlers = kPlain, .member = &S::listDwellS, .savedKey = "list_dwells_s",
       .limitsNow = &D::DwellLimits},
      {.pattern = "OUTPut[:STATe]", .parameter = kOnOff, .range = kOnByDefault,
       .handlers = {&D::SetOutput, &D::AnswerSetting}, .member = &S::outputOn,
       .savedKey = "output", .refusedWhileSweeping = true, .needsInstrument = true, .sendsTone = true},
      {.pattern = "[SOURce:]POWer[:LEVel][:IMMediate]:OFFSet", .parameter = WithLimits(kDb),
       .range = kOffsetRange, .handlers = {&D::SetLevelOffset, &D::AnswerSetting},
       .member = &S::levelOffsetDb, .savedKey = "level_offset_db", .refusedWhileSweeping = true},
      {.pattern = "[SOURce:]CORRection[:STATe]", .parameter = kOnOff,
       .handlers = {&D::SetCorrection, &D::AnswerSetting}, .member = &S::correctionOn,
       .savedKey = "correction", .refusedWhileSweeping = true, .needsInstrument = true, .sendsTone = true},
      {.pattern = "[SOURce:]CORRection:FLATness:FREQuency", .parameter = kFlatnessHz,
       .range = kFrequencyRange, .handlers = kReadOnly, .member = &S::flatnessHz,
       .savedKey = "flatness_frequencies_hz"},
      {.pattern = "[SOURce:]CORRection:FLATness:AMPLitude", .parameter = kFlatnessDb,
       .range = kFlatnessDbRange, .handlers = kReadOnly, .member = &S::flatnessDb,
       .savedKey = "flatness_corrections_db"},
      {.pattern = "[SOURce:]SWEep:SPACing", .parameter = kSpacing, .handlers = kPlain,
       .member = &S::spacing, .savedKey = "sweep_spacing"},
      {.pattern = "[SOURce:]SWEep:DIRection", .parameter = kDirection, .handlers = kPlain,
       .member = &S::sweepDown, .savedKey = "sweep_down"},
      {.pattern = "[SOURce:]LIST:COUNt", .parameter = kCountOrInfinity, .range = kListCountRange,
       .handlers = kPlain, .member = &S::listCount, .savedKey = "list_count"},
      {.pattern = "TRIGger[:SEQuence]:SOURce", .parameter = kTriggerSource, .handlers = kPlain,
       .member = &S::triggerBus, .savedKey = "trigger_bus"},
      {.pattern = "*IDN", .handlers = {.query = &D::Identify}},
      {.pattern = "*RST", .handlers = {.set = &D::Reset}, .needsInstrument = true, .sendsTone = true},
      {.pattern = "*TST", .handlers = {.query = &D::SelfTest}},
      {.pattern = "*OPT", .handlers = {.query = &D::AnswerOptions}},
      {.pattern = "*SAV", .parameter = kCount, .range = kSlotRange,
       .handlers = {.set = &D::SaveState}},
      {.pattern = "*RCL", .parameter = kCount, .range = kSlotRange,
       .handlers = {.set = &D::RecallState}, .refusedWhileSweeping = true,
       .needsInstrument = true, .sendsTone = true},
      {.pattern = "[SOURce:]CORRection:FLATness:PAIR", .parameter = kPair, .range = kPairRange,
       .handlers = {&D::AddFlatnessPair, &D::AnswerFlatnessPairs}, .refusedWhileSweeping = true, .needsInstrument = true, .sendsTone = true},
      {.pattern = "[SOURce:]CORRection:FLATness:POINts",
       .handlers = {.query = &D::AnswerFlatnessPoints}},
      {.pattern = "[SOURce:]CORRection:FLATness:PRESet", .handlers = {.set = &D::PresetFlatness},
       .refusedWhileSweeping = true, .needsInstrument = true, .sendsTone = true},
      {.pattern = "[SOURce:]TONE:FREQuency", .handlers = {.query = &D::AnswerWireFrequency}},
      {.pattern = "[SOURce:]TONE:CODE", .handlers = {.query = &D::AnswerToneCode}},
      {.pattern = "[SOURce:]TONE:LEVel", .handlers = {.query = &D::AnswerToneLevel}},
      {.pattern = "CALibration:DATA", .handlers = {.query = &D::AnswerCalibrationData}},
      {.pattern = "[SOURce:]FREQuency:CENTer", .parameter = kHz, .range = kCentreRange,
       .handlers = {&D::SetCentre, &D::AnswerCentre}},
      {.pattern = "[SOURce:]FREQuency:SPAN", .parameter = kHz, .range = kSpanRange,
       .handlers = {&D::SetSpan, &D::AnswerSpan}},
      {.pattern = "[SOURce:]SWEep:POINts", .parameter = WithLimits(kCount),
       .range = kSweepPointsRange, .handlers = {&D::SetSweepPoints, &D::AnswerSweepPoints}},
      {.pattern = "[SOURce:]SWEep:TIME", .handlers = {.query = &D::AnswerSweepTime}},
      {.pattern = "[SOURce:]LIST:POINts", .handlers = {.query = &D::AnswerListPoints}},
      {.pattern = "INITiate[:IMMediate]", .handlers = {.set = &D::Initiate}},
      {.pattern = "INITiate:CONTinuous", .parameter = kOnOff,
       .handlers = {&D::SetContinuous, &D::AnswerContinuous}},
      {.pattern = "ABORt", .handlers = {.set = &D::Abort}},
      {.pattern = "TRIGger[:SEQuence][:IMMediate]", .handlers = {.set = &D::Trigger},
       .needsInstrument = true},
      {.pattern = "*TRG", .handlers = {.set = &D::Trigger}, .needsInstrument = true},
  };
  // clang-format on
  static_assert(std::ranges::count_if(
                    kRows, [](const DeviceCommand &row) { return !row.savedKey.empty(); }) ==
                    MemberCount<Settings>(),
                "a member of Settings has no row with a saved key");
  return kRows;
}

const scpi::CommandTable &VarnelDevice::Commands() {
  static const std::vector<scpi::CommandRow> rows = TableRows(DeviceCommandRows());
  static const scpi::CommandTable table(rows);
  return table;
}

}  // namespace varnel::serve
