// The instrument's commands, one row each: what the command takes and what carries it out. A new
// command is a row here and, unless it is a plain setting, one handler beside those of its kind;
// SYSTem:HELP:HEADers? lists the rows as they stand.
#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "varnel_device.h"

namespace varnel::serve {
namespace {

using Kind = scpi::ParameterSpec::Kind;
using scpi::Result;
using S = SweepSettings;

// What the commands take.
constexpr scpi::ParameterSpec kNothing{};
constexpr scpi::ParameterSpec kHz{Kind::kNumber, scpi::kFrequencyUnits};
constexpr scpi::ParameterSpec kDbm{Kind::kNumber, scpi::kLevelUnits};
constexpr scpi::Unit kDbUnits[] = {{"DB", 1.0}};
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

constexpr std::size_t kMostListPoints = 10000;

/// A list of one to kMostListPoints numbers of `one`'s kind.
constexpr scpi::ParameterSpec ListOf(scpi::ParameterSpec one) {
  one.kind = Kind::kNumbers;
  one.mostValues = kMostListPoints;
  return one;
}

// A level offset in dB, and a flatness point: its frequency and its dB (checked by the handler).
constexpr scpi::Range kOffsetRange{-200.0, 200.0, 0.0};
constexpr scpi::Unit kPairUnits[] = {
    {"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}, {"DB", 1.0}};
constexpr scpi::ParameterSpec kDb{Kind::kNumber, kDbUnits};
constexpr scpi::ParameterSpec kPair{Kind::kNumbers, kPairUnits, {}, 2};
constexpr scpi::Range kPairRange{-1e12, 1e12, 0.0};
// Whole 10 Hz steps; the span's default is that of the sweep *RST leaves.
constexpr scpi::Range kSpanRange{0.0, kFrequencyRange.max, 400e6, kHzPerStep};
constexpr scpi::Range kCentreRange{0.0, kFrequencyRange.max, 300e6, kHzPerStep};
// Two points (START and STOP) up to one per 10 Hz step of the band; the default is *RST's.
constexpr scpi::Range kSweepPointsRange{2.0, kBandTopHz / kHzPerStep, 41.0, 1.0};
// Passes of a list, up to what the window's 32-bit counts hold; INFinity loops.
constexpr scpi::Range kListCountRange{1.0, 4294967295.0, 1.0, 1.0};
constexpr scpi::Range kSlotRange{0.0, SavedStates::kSlots - 1.0, 0.0, 1.0};

// A set of FREQ or POW sends a tone, which a running sweep holds the worker for.
constexpr bool kSendsTone = true;
// A command that sends a tone cannot be carried out while the instrument is away (INIT and
// INIT:CONT ON are refused where sweeps start, which a start deferred to a sweep's end reaches
// too).
constexpr bool kNeedsInstrument = true;

}  // namespace

// The plain settings: stored as read, answered as the row's range writes them. A list is replaced
// whole, or not at all when one of its values is refused (ReadSetting); an empty one has nothing
// to answer, a conflict its header names.

template <auto setting>
void VarnelDevice::Store(Call &call) {
  auto &stored = sweepSettings_.*setting;
  using Stored = std::remove_reference_t<decltype(stored)>;
  if constexpr (std::is_same_v<Stored, SweepSettings::Mode>) {
    stored = ModeOfWord(std::get<std::size_t>(call.value));
  } else {
    stored = std::move(std::get<Stored>(call.value));
  }
  call.Reply(Result::Done());
}

template <auto setting>
void VarnelDevice::Answer(Call &call) {
  const auto &stored = sweepSettings_.*setting;
  using Stored = std::remove_cvref_t<decltype(stored)>;
  if constexpr (std::is_same_v<Stored, SweepSettings::Mode>) {
    call.Reply(Result::Answer(std::string(ModeText(stored))));
  } else if constexpr (std::is_same_v<Stored, double>) {
    call.AnswerNumber(stored);
  } else if constexpr (std::is_same_v<Stored, bool>) {
    call.Reply(Result::Answer(stored ? "1" : "0"));
  } else if (stored.empty()) {
    call.Reply(Result::Fail(
        scpi::Error::kSettingsConflict,
        scpi::ShortHeader(call.command.pattern) + " holds no values (none were set since *RST)"));
  } else {
    std::string text;
    for (const double value : stored) {
      if (!text.empty()) text += ',';
      text += scpi::FormatInRange(value, call.range);
    }
    call.Reply(Result::Answer(std::move(text)));
  }
}

template <auto setting, auto words>
void VarnelDevice::StoreChoice(Call &call) {
  auto &stored = sweepSettings_.*setting;
  stored =
      static_cast<std::remove_reference_t<decltype(stored)>>(std::get<std::size_t>(call.value));
  call.Reply(Result::Done());
}

template <auto setting, auto words>
void VarnelDevice::AnswerChoice(Call &call) {
  const auto index = static_cast<std::size_t>(sweepSettings_.*setting);
  call.Reply(Result::Answer(scpi::ShortHeader(words->at(index))));
}

void VarnelDevice::AnswerSweepPoints(Call &call) {
  call.Reply(Result::Answer(std::to_string(SweepPoints(sweepSettings_))));
}

void VarnelDevice::AnswerListPoints(Call &call) {
  call.Reply(Result::Answer(std::to_string(sweepSettings_.listHz.size())));
}

std::span<const DeviceCommand> VarnelDevice::CommandRows() {
  using D = VarnelDevice;
  // TONE is this instrument's own node: what the attenuator does with the level asked for.
  // A row a line (the longest two over two).
  // clang-format off
  static constexpr DeviceCommand kRows[] = {
      // pattern, takes, range, handlers[, range now, refused while sweeping, needs instrument]
      {"*IDN", kNothing, {}, {.query = &D::Identify}},
      {"*RST", kNothing, {}, {.set = &D::Reset}, nullptr, false, kNeedsInstrument},
      {"*TST", kNothing, {}, {.query = &D::SelfTest}},
      {"*OPT", kNothing, {}, {.query = &D::AnswerOptions}},
      {"*SAV", kCount, kSlotRange, {.set = &D::SaveState}},
      {"*RCL", kCount, kSlotRange, {.set = &D::RecallState}, nullptr, kSendsTone, kNeedsInstrument},
      {"[SOURce:]FREQuency[:CW|:FIXed]", WithLimits(kHz), kFrequencyRange,
       {&D::SetFrequency, &D::AnswerFrequency}, nullptr, kSendsTone, kNeedsInstrument},
      {"[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]", WithLimits(kDbm), {},
       {&D::SetLevel, &D::AnswerLevel}, &D::LevelRange, kSendsTone, kNeedsInstrument},
      {"OUTPut[:STATe]", kOnOff, {}, {&D::SetOutput, &D::Answer<&S::outputOn>}, nullptr,
       kSendsTone, kNeedsInstrument},
      {"[SOURce:]POWer[:LEVel][:IMMediate]:OFFSet", WithLimits(kDb), kOffsetRange,
       {&D::SetLevelOffset, &D::Answer<&S::levelOffsetDb>}, nullptr, kSendsTone},
      {"[SOURce:]CORRection:FLATness:PAIR", kPair, kPairRange, {.set = &D::AddFlatnessPair},
       nullptr, kSendsTone, kNeedsInstrument},
      {"[SOURce:]CORRection:FLATness:POINts", kNothing, {}, {.query = &D::AnswerFlatnessPoints}},
      {"[SOURce:]CORRection:FLATness:PRESet", kNothing, {}, {.set = &D::PresetFlatness}, nullptr,
       kSendsTone, kNeedsInstrument},
      {"[SOURce:]CORRection[:STATe]", kOnOff, {}, {&D::SetCorrection, &D::Answer<&S::correctionOn>},
       nullptr, kSendsTone, kNeedsInstrument},
      {"[SOURce:]TONE:CODE", kNothing, {}, {.query = &D::AnswerToneCode}},
      {"[SOURce:]TONE:LEVel", kNothing, {}, {.query = &D::AnswerToneLevel}},
      {"CALibration:DATA", kNothing, {}, {.query = &D::AnswerCalibrationData}},
      {"[SOURce:]FREQuency:MODE", kMode, {}, D::kSetting<&S::frequencyMode>},
      {"[SOURce:]FREQuency:STARt", kHz, kFrequencyRange, D::kSetting<&S::startHz>},
      {"[SOURce:]FREQuency:STOP", kHz, kFrequencyRange, D::kSetting<&S::stopHz>},
      {"[SOURce:]FREQuency:STEP[:INCRement]", kHz, kFrequencyStepRange, D::kSetting<&S::stepHz>},
      {"[SOURce:]POWer:MODE", kMode, {}, D::kSetting<&S::levelMode>},
      {"[SOURce:]POWer:STARt", kDbm, kSweepLevelRange, D::kSetting<&S::startDbm>},
      {"[SOURce:]POWer:STOP", kDbm, kSweepLevelRange, D::kSetting<&S::stopDbm>},
      {"[SOURce:]POWer:STEP[:INCRement]", kDbm, kLevelStepRange, D::kSetting<&S::stepDbm>},
      {"[SOURce:]FREQuency:CENTer", kHz, kCentreRange, {&D::SetCentre, &D::AnswerCentre}},
      {"[SOURce:]FREQuency:SPAN", kHz, kSpanRange, {&D::SetSpan, &D::AnswerSpan}},
      {"[SOURce:]SWEep:DWELl", WithLimits(kSeconds), kDwellRange, D::kSetting<&S::dwellS>,
       &D::DwellRange},
      {"[SOURce:]SWEep:POINts", WithLimits(kCount), kSweepPointsRange,
       {&D::SetSweepPoints, &D::AnswerSweepPoints}},
      {"[SOURce:]SWEep:SPACing", kSpacing, {}, D::kChoice<&S::spacing, &kSpacingWords>},
      {"[SOURce:]SWEep:DIRection", kDirection, {}, D::kChoice<&S::sweepDown, &kDirectionWords>},
      {"[SOURce:]SWEep:TIME", kNothing, {}, {.query = &D::AnswerSweepTime}},
      {"[SOURce:]LIST:FREQuency", ListOf(kHz), kFrequencyRange, D::kSetting<&S::listHz>},
      {"[SOURce:]LIST:POWer", ListOf(kDbm), kListLevelRange, D::kSetting<&S::listDbm>},
      {"[SOURce:]LIST:DWELl", ListOf(kSeconds), kDwellRange, D::kSetting<&S::listDwellS>,
       &D::DwellRange},
      {"[SOURce:]LIST:POINts", kNothing, {}, {.query = &D::AnswerListPoints}},
      {"[SOURce:]LIST:COUNt", kCountOrInfinity, kListCountRange,
       {&D::Store<&S::listCount>, &D::AnswerListCount}},
      {"INITiate[:IMMediate]", kNothing, {}, {.set = &D::Initiate}},
      {"INITiate:CONTinuous", kOnOff, {}, {&D::SetContinuous, &D::AnswerContinuous}},
      {"ABORt", kNothing, {}, {.set = &D::Abort}},
      {"TRIGger[:SEQuence]:SOURce", kTriggerSource, {},
       D::kChoice<&S::triggerBus, &kTriggerSourceWords>},
      {"TRIGger[:SEQuence][:IMMediate]", kNothing, {}, {.set = &D::Trigger}, nullptr, false,
       kNeedsInstrument},
      {"*TRG", kNothing, {}, {.set = &D::Trigger}, nullptr, false, kNeedsInstrument},
  };
  // clang-format on
  return kRows;
}

namespace {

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

const scpi::CommandTable &VarnelDevice::Commands() {
  static const std::vector<scpi::CommandRow> rows = TableRows(CommandRows());
  static const scpi::CommandTable table(rows);
  return table;
}

}  // namespace varnel::serve
