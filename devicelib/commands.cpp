// The instrument's commands, as placed in commandBuffer (multi-byte numbers little-endian):
//   set frequency     5 bytes  'F' (0x46), count of 10 Hz steps (4 bytes)       no answer
//   set attenuator    2 bytes  'A' (0x41), code                                  no answer
//   read calibration  5 bytes  'E' (0x45), 0xFF, 0x01, address low, address high  4 raw bytes
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "calibration.h"
#include "device_link.h"
#include "instrument_model.h"

namespace varnel {
namespace {

constexpr std::uint8_t kSetFrequency = 0x46;
constexpr std::uint8_t kSetAttenuator = 0x41;
constexpr std::uint8_t kReadCalibration = 0x45;
constexpr std::uint8_t kReadCalibrationArg1 = 0xFF;
constexpr std::uint8_t kReadCalibrationArg2 = 0x01;

// The frequency goes out as a count of steps: hz x (1 / step), as the exported call has always
// rounded it (1 / 10 is the double 0.1).
constexpr double kStepsPerHz = 1.0 / StepHz();

/// x truncated toward zero to a 64-bit integer; NaN gives 0, and values beyond the 64-bit range
/// give its nearest end (instead of undefined behaviour).
std::uint64_t TruncateToInt64Bits(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  std::int64_t truncated = 0;
  if (x >= kTwoTo63) {
    truncated = std::numeric_limits<std::int64_t>::max();
  } else if (x >= -kTwoTo63) {
    truncated = static_cast<std::int64_t>(x);
  } else if (x < -kTwoTo63) {
    truncated = std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::uint64_t>(truncated);
}

}  // namespace

std::uint32_t DeviceLink::StepsOf(float hz) {
  return static_cast<std::uint32_t>(TruncateToInt64Bits(double{hz} * kStepsPerHz));
}

int DeviceLink::SetFrequency(float hz) { return SetFrequencySteps(StepsOf(hz)); }

int DeviceLink::SetFrequencySteps(std::uint32_t steps) {
  commandBuffer[0] = kSetFrequency;
  for (std::size_t i = 0; i < sizeof steps; ++i) {
    commandBuffer[1 + i] = static_cast<std::uint8_t>(steps >> (8 * i));
  }
  const int result = SendCommand(5);
  if (result == 0) {
    sentSteps_ = steps;
    sentStepsHeld_ = true;
  }
  return result;
}

int DeviceLink::SetAttenuator(float code) {
  commandBuffer[0] = kSetAttenuator;
  commandBuffer[1] = static_cast<std::uint8_t>(TruncateToInt64Bits(double{code}));
  const int result = SendCommand(2);
  if (result == 0) sentCode_ = commandBuffer[1];
  return result;
}

bool DeviceLink::ReadWordInto(std::size_t address, std::span<std::uint8_t> word) {
  commandBuffer[0] = kReadCalibration;
  commandBuffer[1] = kReadCalibrationArg1;
  commandBuffer[2] = kReadCalibrationArg2;
  commandBuffer[3] = static_cast<std::uint8_t>(address % 256);
  commandBuffer[4] = static_cast<std::uint8_t>(address / 256);
  return SendCommand(5) == 0 && ReadReply(word) == word.size();
}

// An instrument that stops answering would otherwise cost a driver read timeout for each of the
// remaining addresses, and a partly filled image would choose wrong codes without a sign.
std::size_t DeviceLink::ReadCalData() {
  std::array<std::uint8_t, kCalibrationImageSize> scratch{};
  for (std::size_t address = 0; address < scratch.size(); address += kCalibrationWordSize) {
    if (!ReadWordInto(address, std::span(scratch).subspan(address, kCalibrationWordSize))) {
      if (calibrationState_ != CalibrationState::Complete) {
        calibrationState_ = CalibrationState::Missing;
      }
      return address;
    }
  }
  LoadCalibration(scratch);
  return scratch.size();
}

// The image and what is known of it stay as they are: a single answer proves the link, not the
// memory, so it neither completes nor spoils a read.
std::optional<CalibrationWord> DeviceLink::ReadCalibrationWord(std::size_t address) {
  if (address % kCalibrationWordSize != 0 || address >= kCalibrationImageSize) return std::nullopt;
  CalibrationWord word{};
  if (!ReadWordInto(address, word)) return std::nullopt;
  return word;
}

void DeviceLink::LoadCalibration(CalibrationImage image) {
  std::ranges::copy(image, calibrationImage.begin());
  calibrationState_ = CalibrationState::Complete;
}

int DeviceLink::SetFreqAmplitude(float hz, float dbm) { return SendTone(StepsOf(hz), hz, dbm); }

int DeviceLink::SetExactTone(std::uint32_t steps, double dbm) {
  return SendTone(steps, steps * StepHz(), dbm);
}

ToneStep DeviceLink::SetExactToneStep(std::uint32_t steps, double dbm) {
  if (calibrationState_ == CalibrationState::Missing) return {kWriteFailed, false};
  if (!sentStepsHeld_ || sentSteps_ != steps) return {SetExactTone(steps, dbm), true};
  const int code = SelectAttenuatorCode(calibrationImage, steps * StepHz(), dbm);
  return {SetAttenuator(static_cast<float>(code)), false};
}

int DeviceLink::SendTone(std::uint32_t steps, double hz, double dbm) {
  if (calibrationState_ == CalibrationState::Missing) {
    return kWriteFailed;
  }
  const int frequencyResult = SetFrequencySteps(steps);
  pause_(kPauseBeforeAttenuator);  // made whether or not the frequency write succeeded
  const int code = SelectAttenuatorCode(calibrationImage, hz, dbm);
  const int attenuatorResult = SetAttenuator(static_cast<float>(code));
  return frequencyResult != 0 ? frequencyResult : attenuatorResult;
}

}  // namespace varnel
