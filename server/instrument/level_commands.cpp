// VarnelDevice's output state and level corrections: OUTPut, POWer:OFFSet and the CORRection
// flatness table. The instrument has no RF switch: OUTP OFF holds the attenuator at its highest
// attenuation at every tone's frequency, and says so once per connection.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Error;
using scpi::Result;

// As many points as a bench generator's user flatness table holds at most.
constexpr std::size_t kMostFlatnessPoints = 3201;

const std::string kOutputOffNote =
    "OUTP OFF mutes by the attenuator's range only: the attenuator is held at its highest "
    "attenuation (the lowest level the calibration gives at the frequency); the synthesiser "
    "stays on, and its frequency still goes out";

/// Why CORR:FLAT:PAIR `values` cannot go into the table of `pointsHz`, or nothing.
std::optional<Result> FlatnessPointRefusal(const std::vector<double> &values,
                                           const std::vector<double> &pointsHz) {
  if (values.size() != 2) {
    return Result::Fail(Error::kMissingParameter, "CORR:FLAT:PAIR takes a frequency and its dB, " +
                                                      std::to_string(values.size()) +
                                                      " values were given");
  }
  const double hz = values[0];
  const double db = values[1];
  if (hz < kFrequencyRange.min || hz > kFrequencyRange.max) {
    return Result::Fail(Error::kDataOutOfRange, "the point's frequency " + scpi::FormatNumber(hz) +
                                                    " Hz lies outside 0 to " +
                                                    scpi::FormatNumber(kFrequencyRange.max) +
                                                    " Hz");
  }
  if (std::fabs(db) > sweeplib::kMostFlatnessDb) {
    return Result::Fail(Error::kDataOutOfRange,
                        "the point's correction " + scpi::FormatNumber(db) + " dB lies outside " +
                            scpi::FormatNumber(-sweeplib::kMostFlatnessDb) + " to " +
                            scpi::FormatNumber(sweeplib::kMostFlatnessDb) + " dB");
  }
  if (pointsHz.size() >= kMostFlatnessPoints && !std::ranges::binary_search(pointsHz, hz)) {
    return Result::Fail(Error::kSettingsConflict, "the flatness table holds its most, " +
                                                      std::to_string(kMostFlatnessPoints) +
                                                      " points (CORR:FLAT:PRES clears it)");
  }
  return std::nullopt;
}

}  // namespace

LevelAsking VarnelDevice::Asking() const { return LevelAsking(sweepSettings_, facts_.image); }

// The tone setting is kept either way: OFF sends its frequency at the lowest level, ON sends it
// as set.
void VarnelDevice::SetOutput(Call &call) {
  sweepSettings_.outputOn = std::get<bool>(call.value);
  if (!sweepSettings_.outputOn) call.later(Result::Note(Error::kSettingsConflict, kOutputOffNote));
  SendTone(setting_, std::move(call.done));
}

// The offset is part of the level set and read, as on bench generators: the output stays as it
// is, and the level POW answers moves by the change.
void VarnelDevice::SetLevelOffset(Call &call) {
  const double offsetDb = std::get<double>(call.value);
  const double change = offsetDb - sweepSettings_.levelOffsetDb;
  sweepSettings_.levelOffsetDb = offsetDb;
  setting_.dbm += change;
  sent_.dbm += change;
  call.Reply(Result::Done());
}

void VarnelDevice::AddFlatnessPair(Call &call) {
  const auto &values = std::get<std::vector<double>>(call.value);
  auto &pointsHz = sweepSettings_.flatnessHz;
  if (std::optional<Result> refusal = FlatnessPointRefusal(values, pointsHz)) {
    return call.Reply(std::move(*refusal));
  }
  sweeplib::AddFlatnessPoint(pointsHz, sweepSettings_.flatnessDb, values[0], values[1]);
  if (!sweepSettings_.correctionOn) return call.Reply(Result::Done());
  ApplyToPresentTone(std::move(call.done));
}

void VarnelDevice::AnswerFlatnessPoints(Call &call) {
  call.Reply(Result::Answer(std::to_string(sweepSettings_.flatnessHz.size())));
}

void VarnelDevice::PresetFlatness(Call &call) {
  sweepSettings_.flatnessHz.clear();
  sweepSettings_.flatnessDb.clear();
  if (!sweepSettings_.correctionOn) return call.Reply(Result::Done());
  ApplyToPresentTone(std::move(call.done));
}

void VarnelDevice::SetCorrection(Call &call) {
  sweepSettings_.correctionOn = std::get<bool>(call.value);
  ApplyToPresentTone(std::move(call.done));
}

void VarnelDevice::ApplyToPresentTone(Done done) {
  if (!present_) return done(Result::Done());
  SendTone(setting_, std::move(done));
}

}  // namespace varnel::serve
