// VarnelDevice's output state and level corrections: OUTPut, POWer:OFFSet and the CORRection
// flatness table. The instrument has no RF switch: OUTP OFF holds the attenuator at its highest
// attenuation at every tone's frequency, and says so once per connection.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Error;
using scpi::Result;

const std::string kOutputOffNote =
    "OUTP OFF mutes by the attenuator's range only: the attenuator is held at its highest "
    "attenuation (the lowest level the calibration gives at the frequency); the synthesiser "
    "stays on, and its frequency still goes out";

/// A flatness point as CORR:FLAT:PAIR gives it: a frequency in its units within the band, then a
/// correction in dB, each refused as written when it does not fit.
std::variant<std::pair<double, double>, Result> ReadFlatnessPoint(const scpi::MessageUnit &unit) {
  const auto count = scpi::CheckParameterCount(unit, 2, 2);
  if (const auto *failure = std::get_if<scpi::Failure>(&count)) {
    return Result::Fail(failure->error,
                        "CORR:FLAT:PAIR takes a frequency and its dB: " + failure->detail);
  }
  const auto hz = scpi::ToNumber(unit.parameters[0], scpi::kFrequencyUnits, kFrequencyRange);
  if (const auto *failure = std::get_if<scpi::Failure>(&hz)) {
    return Result::Fail(failure->error, "the point's frequency: " + failure->detail);
  }
  const auto db = scpi::ToNumber(unit.parameters[1], kDbUnits, kFlatnessDbRange);
  if (const auto *failure = std::get_if<scpi::Failure>(&db)) {
    return Result::Fail(failure->error, "the point's correction: " + failure->detail);
  }
  return std::pair{std::get<double>(hz), std::get<double>(db)};
}

}  // namespace

LevelAsking VarnelDevice::Asking() const { return LevelAsking(settings_, facts_.image); }

// Only the attenuator moves: the tone on the wire goes out again at the new output state, so
// that its frequency (a sweep's last point, or the tone set) stays as it is.
void VarnelDevice::SetOutput(Call &call) {
  settings_.outputOn = std::get<bool>(call.value);
  if (!settings_.outputOn) {
    call.later(Result::Note(Error::kOutputOffAttenuatorOnly, kOutputOffNote));
  }
  Deliver(call, DueTone::kWire);
}

// The offset is part of the level set and read, as on bench generators: the output stays as it
// is, and the level POW answers moves by the change.
void VarnelDevice::SetLevelOffset(Call &call) {
  const double offsetDb = std::get<double>(call.value);
  const double change = offsetDb - settings_.levelOffsetDb;
  settings_.levelOffsetDb = offsetDb;
  settings_.levelDbm += change;
  wire_.tone.dbm += change;
  call.Reply(Result::Done());
}

void VarnelDevice::AddFlatnessPair(Call &call) {
  auto point = ReadFlatnessPoint(*call.unit);
  if (auto *refusal = std::get_if<Result>(&point)) return call.Reply(std::move(*refusal));
  const auto [hz, db] = std::get<std::pair<double, double>>(point);
  auto &pointsHz = settings_.flatnessHz;
  if (pointsHz.size() >= kMostFlatnessPoints && !std::ranges::binary_search(pointsHz, hz)) {
    return call.Reply(
        Result::Fail(Error::kSettingsConflict, "the flatness table holds its most, " +
                                                   std::to_string(kMostFlatnessPoints) +
                                                   " points (CORR:FLAT:PRES clears it)"));
  }
  sweeplib::AddFlatnessPoint(pointsHz, settings_.flatnessDb, hz, db);
  if (!settings_.correctionOn) return call.Reply(Result::Done());
  ApplyToPresentTone(call);
}

void VarnelDevice::AnswerFlatnessPairs(Call &call) {
  std::string text;
  for (std::size_t i = 0; i < settings_.flatnessHz.size(); ++i) {
    if (!text.empty()) text += ',';
    text += scpi::FormatWhole(settings_.flatnessHz[i]) + ',' +
            scpi::FormatNumber(settings_.flatnessDb[i]);
  }
  if (text.empty()) {
    return call.Reply(Result::Fail(Error::kSettingsConflict,
                                   "the flatness table holds no points (CORR:FLAT:PAIR adds one)"));
  }
  call.Reply(Result::Answer(std::move(text)));
}

void VarnelDevice::AnswerFlatnessPoints(Call &call) {
  call.Reply(Result::Answer(std::to_string(settings_.flatnessHz.size())));
}

void VarnelDevice::PresetFlatness(Call &call) {
  settings_.flatnessHz.clear();
  settings_.flatnessDb.clear();
  if (!settings_.correctionOn) return call.Reply(Result::Done());
  ApplyToPresentTone(call);
}

void VarnelDevice::SetCorrection(Call &call) {
  settings_.correctionOn = std::get<bool>(call.value);
  ApplyToPresentTone(call);
}

void VarnelDevice::ApplyToPresentTone(Call &call) {
  if (!present_ && due_ == DueTone::kNone) return call.Reply(Result::Done());
  Deliver(call, DueTone::kWire);
}

}  // namespace varnel::serve
