/*
 * Wraps one DeviceLink behind the object's mutex: every method takes mutex_ for the whole call,
 * gets the DeviceLink through Device() and forwards to it, so calls on one link run one at a time.
 * The three open calls also hold the list lock, taken after mutex_, because finding a device and
 * opening it by index spans two driver calls. LastTone alone combines DeviceLink state with the
 * calibration model.
 */
#include "instrument_link.h"

#include "device_listing.h"
#include "driver_binding.h"
#include "instrument_model.h"

namespace varnel {

InstrumentLink::InstrumentLink(const D2xxDriver *driver, PauseFunction pause) {
  // Made here with the given driver, null included, so Device() never binds a driver for this
  // link.
  device_.emplace(driver, pause);
}

DeviceLink &InstrumentLink::Device() {
  // The driver is bound only on first use, so a link that is never used loads nothing; every
  // caller holds mutex_, so this emplace happens once.
  if (!device_) device_.emplace(BoundDriver());
  return *device_;
}

int InstrumentLink::Open() {
  const std::lock_guard lock(mutex_);
  DeviceLink &device = Device();
  // Taken after mutex_, in this order in each open call, so the listing and the open by index are
  // not split by another link's listing.
  const std::unique_lock listLock = LockDeviceList();
  return device.Open();
}

bool InstrumentLink::OpenToSerial(std::string_view serial) {
  const std::lock_guard lock(mutex_);
  DeviceLink &device = Device();
  const std::unique_lock listLock = LockDeviceList();
  return device.OpenSerial(serial);
}

std::uint32_t InstrumentLink::Reopen(std::string_view serial) {
  const std::lock_guard lock(mutex_);
  DeviceLink &device = Device();
  const std::unique_lock listLock = LockDeviceList();
  return device.Reopen(serial);
}

bool InstrumentLink::HasDevice() {
  const std::lock_guard lock(mutex_);
  return Device().HasDevice();
}

std::string InstrumentLink::Serial() {
  const std::lock_guard lock(mutex_);
  return Device().openedSerial();
}

bool InstrumentLink::Lost() {
  const std::lock_guard lock(mutex_);
  return Device().Lost();
}

void InstrumentLink::Close() {
  const std::lock_guard lock(mutex_);
  Device().Close();
}

void InstrumentLink::Release() {
  const std::lock_guard lock(mutex_);
  Device().Release();
}

std::size_t InstrumentLink::ReadCalibration() {
  const std::lock_guard lock(mutex_);
  return Device().ReadCalData();
}

std::optional<CalibrationWord> InstrumentLink::ReadCalibrationWord(std::size_t address) {
  const std::lock_guard lock(mutex_);
  return Device().ReadCalibrationWord(address);
}

std::array<std::uint8_t, kCalibrationImageSize> InstrumentLink::Image() {
  const std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so a concurrent read cannot tear it.
  return Device().calibrationImage;
}

void InstrumentLink::LoadCalibration(CalibrationImage image) {
  const std::lock_guard lock(mutex_);
  Device().LoadCalibration(image);
}

bool InstrumentLink::CalibrationComplete() {
  const std::lock_guard lock(mutex_);
  return Device().CalibrationComplete();
}

int InstrumentLink::SetFrequency(float hz) {
  const std::lock_guard lock(mutex_);
  return Device().SetFrequency(hz);
}

int InstrumentLink::SetAttenuator(float code) {
  const std::lock_guard lock(mutex_);
  return Device().SetAttenuator(code);
}

int InstrumentLink::SetFreqAmplitude(float hz, float dbm) {
  const std::lock_guard lock(mutex_);
  return Device().SetFreqAmplitude(hz, dbm);
}

int InstrumentLink::SetTone(std::uint32_t tenHzSteps, double dbm) {
  const std::lock_guard lock(mutex_);
  return Device().SetExactTone(tenHzSteps, dbm);
}

ToneStep InstrumentLink::StepTone(std::uint32_t tenHzSteps, double dbm) {
  const std::lock_guard lock(mutex_);
  return Device().SetExactToneStep(tenHzSteps, dbm);
}

std::optional<PresentTone> InstrumentLink::LastTone() {
  const std::lock_guard lock(mutex_);
  const DeviceLink &device = Device();
  const std::optional<std::uint32_t> steps = device.sentFrequencySteps();
  const std::optional<int> code = device.sentCode();
  if (!steps || !code) return std::nullopt;
  // The frequency is rebuilt from the step count, and the level is predicted from this link's own
  // image for that frequency and code.
  const double hz = *steps * StepHz();
  return PresentTone{*steps, *code, PredictedLevelDbm(device.calibrationImage, hz, *code)};
}

}  // namespace varnel
