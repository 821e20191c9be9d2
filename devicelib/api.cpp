// The six exported functions, each one call on the library's one device link. The mutex makes
// each call whole, so that a command assembled for one caller is never overwritten by another's.
#include <mutex>

#include "device_link.h"
#include "driver_binding.h"
#include "link_access.h"
#include "varnel.h"

namespace {

std::mutex linkMutex;
// Constructed when the library is loaded, which binds the driver once; never closed by unloading.
varnel::DeviceLink theLink(varnel::BoundDriver());

}  // namespace

bool varnel::ExportedLinkHasDevice() {
  const std::lock_guard lock(linkMutex);
  return theLink.HasDevice();
}

std::size_t varnel::ReadExportedCalibration() {
  const std::lock_guard lock(linkMutex);
  return theLink.ReadCalData();
}

std::array<std::uint8_t, varnel::kCalibrationImageSize> varnel::ExportedCalibrationImage() {
  const std::lock_guard lock(linkMutex);
  return theLink.calibrationImage;
}

void varnel::LoadCalibrationImage(CalibrationImage image) {
  const std::lock_guard lock(linkMutex);
  theLink.LoadCalibration(image);
}

int VARNEL_Initialize(void) {
  const std::lock_guard lock(linkMutex);
  return theLink.Open();
}

void VARNEL_ReadCalData(void) {
  const std::lock_guard lock(linkMutex);
  theLink.ReadCalData();
}

void VARNEL_Close(void) {
  const std::lock_guard lock(linkMutex);
  theLink.Close();
}

int VARNEL_SetFrequency(float hz) {
  const std::lock_guard lock(linkMutex);
  return theLink.SetFrequency(hz);
}

int VARNEL_SetAttenuator(float code) {
  const std::lock_guard lock(linkMutex);
  return theLink.SetAttenuator(code);
}

int VARNEL_SetFreqAmplitude(float hz, float dbm) {
  const std::lock_guard lock(linkMutex);
  return theLink.SetFreqAmplitude(hz, dbm);
}
