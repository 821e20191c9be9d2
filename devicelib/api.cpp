// The six exported functions, each one call on the library's one device link. The mutex makes
// each call whole, so that a command assembled for one caller is never overwritten by another's.
#include <algorithm>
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

const varnel::DeviceLink& varnel::ExportedLink() { return theLink; }

void varnel::LoadCalibrationImage(CalibrationImage image) {
  const std::lock_guard lock(linkMutex);
  std::ranges::copy(image, theLink.calibrationImage.begin());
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
