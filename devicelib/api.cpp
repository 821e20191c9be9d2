// The six exported functions, each one call on the library's one device link. The mutex makes
// each call whole, so that a command assembled for one caller is never overwritten by another's.
#include <mutex>

#include "device_link.h"
#include "driver_binding.h"
#include "instrument_model.h"
#include "link_access.h"
#include "varnel.h"

namespace {

std::mutex linkMutex;

// The one link; making it binds the driver, once. It is never closed by unloading.
varnel::DeviceLink &TheLink() {
  static varnel::DeviceLink link(varnel::BoundDriver());
  return link;
}

#if defined(VARNEL_BUILDING_LIBRARY)
// libvarnel.so binds its driver when it is loaded, as its header says. A program linked with
// varnel_static binds it at its first call instead, so that its commands that never reach an
// instrument (a saved image in place of the read) neither load a driver nor report one missing.
[[maybe_unused]] varnel::DeviceLink &boundAtLoad = TheLink();
#endif

}  // namespace

bool varnel::LinkDriverBound() {
  const std::lock_guard lock(linkMutex);
  return BoundDriver() != nullptr;
}

std::uint32_t varnel::ListLinkDevices(std::uint32_t &count) {
  const std::lock_guard lock(linkMutex);
  count = 0;
  const D2xxDriver *driver = BoundDriver();
  if (driver == nullptr) return FT_OTHER_ERROR;
  DWORD listed = 0;
  const FT_STATUS status = driver->createDeviceInfoList(&listed);
  if (status == FT_OK) count = listed;
  return status;
}

varnel::ListedDevice varnel::LinkDeviceDetail(std::uint32_t index) {
  const std::lock_guard lock(linkMutex);
  const D2xxDriver *driver = BoundDriver();
  if (driver != nullptr) return DescribeDevice(*driver, index);
  ListedDevice none;
  none.status = FT_OTHER_ERROR;
  return none;
}

bool varnel::LinkHasDevice() {
  const std::lock_guard lock(linkMutex);
  return TheLink().HasDevice();
}

std::size_t varnel::ReadLinkCalibration() {
  const std::lock_guard lock(linkMutex);
  return TheLink().ReadCalData();
}

std::optional<varnel::CalibrationWord> varnel::ReadLinkCalibrationWord(std::size_t address) {
  const std::lock_guard lock(linkMutex);
  return TheLink().ReadCalibrationWord(address);
}

std::array<std::uint8_t, varnel::kCalibrationImageSize> varnel::LinkCalibrationImage() {
  const std::lock_guard lock(linkMutex);
  return TheLink().calibrationImage;
}

void varnel::LoadCalibrationImage(CalibrationImage image) {
  const std::lock_guard lock(linkMutex);
  TheLink().LoadCalibration(image);
}

bool varnel::OpenLinkToSerial(std::string_view serial) {
  const std::lock_guard lock(linkMutex);
  return TheLink().OpenSerial(serial);
}

std::string varnel::LinkSerial() {
  const std::lock_guard lock(linkMutex);
  return TheLink().openedSerial();
}

bool varnel::LinkLost() {
  const std::lock_guard lock(linkMutex);
  return TheLink().Lost();
}

bool varnel::LinkDevicePresent(std::string_view serial) {
  const std::lock_guard lock(linkMutex);
  const D2xxDriver *driver = BoundDriver();
  DWORD index = 0;
  return driver != nullptr && FindListedDevice(*driver, serial, index) == FT_OK;
}

void varnel::CloseLink() {
  const std::lock_guard lock(linkMutex);
  TheLink().Release();
}

std::uint32_t varnel::ReopenLinkToSerial(std::string_view serial) {
  const std::lock_guard lock(linkMutex);
  return TheLink().Reopen(serial);
}

bool varnel::LinkCalibrationComplete() {
  const std::lock_guard lock(linkMutex);
  return TheLink().CalibrationComplete();
}

int varnel::SetLinkTone(std::uint32_t tenHzSteps, double dbm) {
  const std::lock_guard lock(linkMutex);
  return TheLink().SetExactTone(tenHzSteps, dbm);
}

varnel::ToneStep varnel::StepLinkTone(std::uint32_t tenHzSteps, double dbm) {
  const std::lock_guard lock(linkMutex);
  return TheLink().SetExactToneStep(tenHzSteps, dbm);
}

std::optional<varnel::PresentTone> varnel::LinkPresentTone() {
  const std::lock_guard lock(linkMutex);
  const DeviceLink &link = TheLink();
  const std::optional<std::uint32_t> steps = link.sentFrequencySteps();
  const std::optional<int> code = link.sentCode();
  if (!steps || !code) return std::nullopt;
  const double hz = *steps * StepHz();
  return PresentTone{*steps, *code, PredictedLevelDbm(link.calibrationImage, hz, *code)};
}

int VARNEL_Initialize(void) {
  const std::lock_guard lock(linkMutex);
  return TheLink().Open();
}

void VARNEL_ReadCalData(void) {
  const std::lock_guard lock(linkMutex);
  TheLink().ReadCalData();
}

void VARNEL_Close(void) {
  const std::lock_guard lock(linkMutex);
  TheLink().Close();
}

int VARNEL_SetFrequency(float hz) {
  const std::lock_guard lock(linkMutex);
  return TheLink().SetFrequency(hz);
}

int VARNEL_SetAttenuator(float code) {
  const std::lock_guard lock(linkMutex);
  return TheLink().SetAttenuator(code);
}

int VARNEL_SetFreqAmplitude(float hz, float dbm) {
  const std::lock_guard lock(linkMutex);
  return TheLink().SetFreqAmplitude(hz, dbm);
}
