/*
 * Gives a Link one DeviceLink, made on first use with the bound driver unless the constructor gave
 * one, and forwards each call to it under mutex_, so calls on one Link never interleave. Opening
 * calls add the process-wide list lock from LockDeviceList after mutex_, keeping the lookup of a
 * device and its open by index in one hold.
 */
#include "link.h"

#include "device_listing.h"
#include "driver_binding.h"
#include "instrument_model.h"

namespace varnel {

// Supplying a driver, null included, fills device_ at once, so Device() will not bind one.
Link::Link(const D2xxDriver *driver, PauseFunction pause) { device_.emplace(driver, pause); }

DeviceLink &Link::Device() {
  // BoundDriver loads the driver at its first call in the process; every caller of Device() holds
  // mutex_.
  if (!device_) device_.emplace(BoundDriver());
  return *device_;
}

int Link::Open() {
  const std::lock_guard lock(mutex_);
  DeviceLink &device = Device();
  const std::unique_lock listLock = LockDeviceList();
  return device.Open();
}

bool Link::OpenToSerial(std::string_view serial) {
  const std::lock_guard lock(mutex_);
  DeviceLink &device = Device();
  const std::unique_lock listLock = LockDeviceList();
  return device.OpenSerial(serial);
}

std::uint32_t Link::Reopen(std::string_view serial) {
  const std::lock_guard lock(mutex_);
  DeviceLink &device = Device();
  // Held for the whole DeviceLink::Reopen, so another link's listing cannot replace the driver's
  // list during it.
  const std::unique_lock listLock = LockDeviceList();
  return device.Reopen(serial);
}

bool Link::HasDevice() {
  const std::lock_guard lock(mutex_);
  return Device().HasDevice();
}

std::string Link::Serial() {
  const std::lock_guard lock(mutex_);
  return Device().openedSerial();
}

bool Link::Lost() {
  const std::lock_guard lock(mutex_);
  return Device().Lost();
}

void Link::Close() {
  const std::lock_guard lock(mutex_);
  Device().Close();
}

void Link::Release() {
  const std::lock_guard lock(mutex_);
  Device().Release();
}

std::size_t Link::ReadCalibration() {
  const std::lock_guard lock(mutex_);
  return Device().ReadCalData();
}

std::optional<CalibrationWord> Link::ReadCalibrationWord(std::size_t address) {
  const std::lock_guard lock(mutex_);
  return Device().ReadCalibrationWord(address);
}

std::array<std::uint8_t, kCalibrationImageSize> Link::Image() {
  const std::lock_guard lock(mutex_);
  // The image is copied while mutex_ is held, so the caller's array is independent of later reads.
  return Device().calibrationImage;
}

void Link::LoadCalibration(CalibrationImage image) {
  const std::lock_guard lock(mutex_);
  Device().LoadCalibration(image);
}

bool Link::CalibrationComplete() {
  const std::lock_guard lock(mutex_);
  return Device().CalibrationComplete();
}

int Link::SetFrequency(float hz) {
  const std::lock_guard lock(mutex_);
  return Device().SetFrequency(hz);
}

int Link::SetAttenuator(float code) {
  const std::lock_guard lock(mutex_);
  return Device().SetAttenuator(code);
}

int Link::SetFreqAmplitude(float hz, float dbm) {
  const std::lock_guard lock(mutex_);
  return Device().SetFreqAmplitude(hz, dbm);
}

int Link::SetTone(std::uint32_t tenHzSteps, double dbm) {
  const std::lock_guard lock(mutex_);
  return Device().SetExactTone(tenHzSteps, dbm);
}

ToneStep Link::StepTone(std::uint32_t tenHzSteps, double dbm) {
  const std::lock_guard lock(mutex_);
  return Device().SetExactToneStep(tenHzSteps, dbm);
}

std::optional<PresentTone> Link::LastTone() {
  const std::lock_guard lock(mutex_);
  const DeviceLink &device = Device();
  const std::optional<std::uint32_t> steps = device.sentFrequencySteps();
  const std::optional<int> code = device.sentCode();
  // A sent frequency step count and a sent code are both needed; if either is missing, nothing is
  // returned.
  if (!steps || !code) return std::nullopt;
  const double hz = *steps * StepHz();
  // predictedDbm comes from this link's image at hz = steps times StepHz(), for the code sent.
  return PresentTone{*steps, *code, PredictedLevelDbm(device.calibrationImage, hz, *code)};
}

}  // namespace varnel
