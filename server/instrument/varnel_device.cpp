#include "varnel_device.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "scpi/parameters.h"
#include "text_format.h"
#include "varnel_device_sweeps.h"

namespace varnel::serve {
namespace {

using scpi::Form;
using scpi::Result;

enum DeviceCommand {
  kIdentify,
  kReset,
  kSelfTest,
  kFrequency,
  kLevel,
  kToneCode,
  kToneLevel,
  kCalibrationData,
};

// TONE is this instrument's own node: what the attenuator does with the level asked for.
constexpr scpi::CommandRow kDeviceCommands[] = {
    {"*IDN", Form::kQuery, kIdentify},
    {"*RST", Form::kSet, kReset},
    {"*TST", Form::kQuery, kSelfTest},
    {"[SOURce:]FREQuency[:CW|:FIXed]", Form::kBoth, kFrequency},
    {"[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]", Form::kBoth, kLevel},
    {"[SOURce:]TONE:CODE", Form::kQuery, kToneCode},
    {"[SOURce:]TONE:LEVel", Form::kQuery, kToneLevel},
    {"CALibration:DATA", Form::kQuery, kCalibrationData},
    {"[SOURce:]FREQuency:MODE", Form::kBoth, kFrequencyMode},
    {"[SOURce:]FREQuency:STARt", Form::kBoth, kFrequencyStart},
    {"[SOURce:]FREQuency:STOP", Form::kBoth, kFrequencyStop},
    {"[SOURce:]FREQuency:STEP[:INCRement]", Form::kBoth, kFrequencyStep},
    {"[SOURce:]POWer:MODE", Form::kBoth, kLevelMode},
    {"[SOURce:]POWer:STARt", Form::kBoth, kLevelStart},
    {"[SOURce:]POWer:STOP", Form::kBoth, kLevelStop},
    {"[SOURce:]POWer:STEP[:INCRement]", Form::kBoth, kLevelStep},
    {"[SOURce:]SWEep:DWELl", Form::kBoth, kSweepDwell},
    {"[SOURce:]SWEep:POINts", Form::kQuery, kSweepPoints},
    {"[SOURce:]LIST:FREQuency", Form::kBoth, kListFrequency},
    {"[SOURce:]LIST:POWer", Form::kBoth, kListLevel},
    {"[SOURce:]LIST:DWELl", Form::kBoth, kListDwell},
    {"[SOURce:]LIST:POINts", Form::kQuery, kListPoints},
    {"INITiate[:IMMediate]", Form::kSet, kInitiate},
    {"INITiate:CONTinuous", Form::kBoth, kContinuous},
    {"ABORt", Form::kSet, kAbort},
};

// The bits of the *TST? answer: what failed.
constexpr int kSelfTestLink = 1;   // the tone sent again did not go out
constexpr int kSelfTestImage = 2;  // the calibration image is not whole, or not plausible

}  // namespace

std::string HzText(std::uint32_t tenHzSteps) { return scpi::FormatWhole(tenHzSteps * kHzPerStep); }

double CalibrationLevel(double dbm) { return std::round(dbm * 100.0) / 100.0; }

std::string LevelSpanText(std::pair<double, double> span) {
  return scpi::FormatNumber(span.first) + " to " + scpi::FormatNumber(span.second) + " dBm";
}

std::optional<Result> CountFailure(const scpi::MessageUnit &unit, std::size_t min,
                                   std::size_t max) {
  const auto checked = scpi::CheckParameterCount(unit, min, max);
  if (const auto *failure = std::get_if<scpi::Failure>(&checked)) {
    return Result::Fail(failure->error, failure->detail);
  }
  return std::nullopt;
}

VarnelDevice::VarnelDevice(InstrumentFacts facts, InstrumentWorker &worker, ToneSetter setTone)
    : facts_(std::move(facts)), worker_(worker), setTone_(std::move(setTone)) {}

const scpi::CommandTable &VarnelDevice::Commands() {
  static const scpi::CommandTable table(kDeviceCommands);
  return table;
}

void VarnelDevice::Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit,
                           std::function<void(Result)> done, std::function<void(Result)> later) {
  if (row.id >= kFrequencyMode && ExecuteSweepCommand(row.id, unit, done, later)) return;
  if (unit.query && row.id != kSelfTest) return done(Query(row.id, unit));
  const bool setsTone = row.id == kFrequency || row.id == kLevel;
  if (setsTone && sweep_) {
    return done(Result::Fail(scpi::Error::kSettingsConflict, "a sweep is running; ABORt ends it"));
  }
  switch (row.id) {
    case kFrequency:
      return SetFrequency(unit, std::move(done));
    case kLevel:
      return SetLevel(unit, std::move(done));
    case kReset:
      if (auto failure = CountFailure(unit, 0, 0)) return done(*failure);
      return Reset(std::move(done));
    case kSelfTest:
      if (auto failure = CountFailure(unit, 0, 0)) return done(*failure);
      return SelfTest(std::move(done));
    default:
      return done(Result::Fail(scpi::Error::kUndefinedHeader, scpi::HeaderText(unit)));
  }
}

// A query may name MINimum, MAXimum or DEFault to learn that value instead of the present one.
Result VarnelDevice::Query(int id, const scpi::MessageUnit &unit) const {
  const bool ranged = id == kFrequency || id == kLevel;
  if (auto failure = CountFailure(unit, 0, ranged ? 1 : 0)) return *failure;
  if (!unit.parameters.empty()) {
    const scpi::Parameter &which = unit.parameters.front();
    if (which.kind != scpi::Parameter::Kind::kCharacter) {
      return Result::Fail(scpi::Error::kDataType, "a query takes MIN, MAX or DEF only");
    }
    const scpi::Range range = id == kFrequency ? kFrequencyRange : LevelRange();
    const auto value = id == kFrequency ? scpi::ToNumber(which, scpi::kFrequencyUnits, range)
                                        : scpi::ToNumber(which, scpi::kLevelUnits, range);
    if (auto failure = FailureOf(value)) return *failure;
    return Result::Answer(scpi::FormatInRange(std::get<double>(value), range));
  }
  switch (id) {
    case kIdentify:
      return Result::Answer(std::string(InstrumentInUse().maker) + "," +
                            std::string(InstrumentInUse().model) + "," + facts_.serial + "," +
                            facts_.softwareVersion);
    case kFrequency:
      return Result::Answer(HzText(sent_.tenHzSteps));
    case kLevel:
      return Result::Answer(scpi::FormatNumber(sent_.dbm));
    case kCalibrationData:
      return Result::Answer(scpi::DefiniteLengthBlock(
          {reinterpret_cast<const char *>(facts_.image.data()), facts_.image.size()}));
    default:
      break;
  }
  if (!present_) {
    return Result::Fail(scpi::Error::kSettingsConflict, "no tone was set since the server started");
  }
  if (id == kToneCode) return Result::Answer(std::to_string(present_->code));
  return Result::Answer(scpi::FormatNumber(CalibrationLevel(present_->predictedDbm)));
}

void VarnelDevice::SetFrequency(const scpi::MessageUnit &unit, std::function<void(Result)> done) {
  if (auto failure = CountFailure(unit, 1, 1)) return done(*failure);
  const auto hz = scpi::ToNumber(unit.parameters.front(), scpi::kFrequencyUnits, kFrequencyRange);
  if (auto failure = FailureOf(hz)) return done(*failure);
  const Tone tone{static_cast<std::uint32_t>(std::get<double>(hz) / kHzPerStep), setting_.dbm};
  // The level stays as asked; where no code reaches it the nearest goes out, and that is said.
  const auto span = LevelSpan(tone.tenHzSteps);
  Result warning;
  if (tone.dbm < span.first || tone.dbm > span.second) {
    warning = Result::Fail(
        scpi::Error::kSettingsConflict,
        scpi::FormatNumber(tone.dbm) + " dBm lies outside " + LevelSpanText(span) + " at " +
            HzText(tone.tenHzSteps) +
            " Hz; the nearest level was set (TONE:LEV? gives it, POW? keeps the level asked for)");
  }
  SendTone(tone, std::move(done), std::move(warning));
}

void VarnelDevice::SetLevel(const scpi::MessageUnit &unit, std::function<void(Result)> done) {
  if (auto failure = CountFailure(unit, 1, 1)) return done(*failure);
  const auto dbm = scpi::ToNumber(unit.parameters.front(), scpi::kLevelUnits, LevelRange());
  if (auto failure = FailureOf(dbm)) return done(*failure);
  SendTone({setting_.tenHzSteps, std::get<double>(dbm)}, std::move(done));
}

// Any sweep ends first: its end is the tone before the default one, as the worker runs in order.
void VarnelDevice::Reset(std::function<void(Result)> done) {
  StopSweep();
  continuous_ = false;
  sweepSettings_ = {};
  SendTone({kDefaultTenHzSteps, kDefaultDbm}, std::move(done));
}

std::uint16_t VarnelDevice::OperationCondition() const {
  return sweep_ ? scpi::kOperationSweeping : 0;
}

std::uint16_t VarnelDevice::QuestionableCondition() const {
  return levelMissed_ ? scpi::kQuestionablePower : 0;
}

void VarnelDevice::ToneWentOut(Tone tone, const ToneOutcome &outcome) {
  if (outcome.present) present_ = outcome.present;
  linkFailed_ = !outcome.sent;
  if (!outcome.sent) return;
  sent_ = tone;
  const auto [lowest, highest] = LevelSpan(tone.tenHzSteps);
  levelMissed_ = tone.dbm < lowest || tone.dbm > highest;
}

void VarnelDevice::Transmit(Tone tone, std::function<void(bool sent)> then) {
  worker_.Submit([this, tone, then = std::move(then)]() mutable -> InstrumentWorker::Completion {
    const ToneOutcome outcome = setTone_(tone.tenHzSteps, tone.dbm);
    return [this, tone, outcome, then = std::move(then)] {
      ToneWentOut(tone, outcome);
      then(outcome.sent);
      if (onToneDone) onToneDone();
    };
  });
}

void VarnelDevice::SendTone(Tone tone, std::function<void(Result)> done, Result warning) {
  setting_ = tone;
  Transmit(tone, [tone, done = std::move(done), warning = std::move(warning)](bool sent) {
    if (sent) return done(warning);
    done(Result::Fail(scpi::Error::kHardware,
                      "the instrument did not take the tone of " + HzText(tone.tenHzSteps) +
                          " Hz at " + scpi::FormatNumber(tone.dbm) + " dBm: the USB link failed"));
  });
}

// The link is tested by sending the last tone again (the default one when none went out since
// the server started), which changes nothing at the output; during a sweep, whose tones hold the
// worker, its last tone tells.
void VarnelDevice::SelfTest(Done done) {
  const int image = CalibrationPlausible() ? 0 : kSelfTestImage;
  const auto answer = [image](bool linkWorks) {
    return Result::Answer(std::to_string(image | (linkWorks ? 0 : kSelfTestLink)));
  };
  if (sweep_) return done(answer(!linkFailed_));
  Transmit(sent_, [done = std::move(done), answer](bool sent) { done(answer(sent)); });
}

bool VarnelDevice::CalibrationPlausible() const {
  if (!facts_.calibrationWhole) return false;
  return std::ranges::all_of(
      InstrumentInUse().calibration.levelBands, [this](const LevelBand &band) {
        const auto [lowest, highest] =
            LevelSpan(static_cast<std::uint32_t>(band.levels.entry0Hz / kHzPerStep));
        return highest > lowest;
      });
}

std::pair<double, double> VarnelDevice::LevelSpan(std::uint32_t tenHzSteps) const {
  const double hz = tenHzSteps * kHzPerStep;
  double lowest = PredictedLevelDbm(facts_.image, hz, 0);
  double highest = lowest;
  const int codes = 1 << InstrumentInUse().calibration.sectionTables.size();
  for (int code = 1; code < codes; ++code) {
    const double level = PredictedLevelDbm(facts_.image, hz, code);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
  return {CalibrationLevel(lowest), CalibrationLevel(highest)};
}

scpi::Range VarnelDevice::LevelRange() const {
  const auto [lowest, highest] = LevelSpan(setting_.tenHzSteps);
  return {lowest, highest, kDefaultDbm};
}

}  // namespace varnel::serve
