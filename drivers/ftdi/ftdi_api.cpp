// ftdi_api.cpp - the nine D2XX functions over libftdi1. One mutex serialises every call, so a
// handle cannot be closed while another thread is using it.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "d2xx_api.h"
#include "ftdi_device.h"
#include "handle_table.h"

namespace {

using varnel::ftdi::DeviceInfo;
using varnel::ftdi::FtdiDevice;

struct Backend {
  std::mutex mutex;
  varnel::drivers::HandleTable<FtdiDevice> devices;
  std::vector<DeviceInfo> listed;  // as found by the last FT_CreateDeviceInfoList
};

Backend &TheBackend() {
  static Backend backend;
  return backend;
}

// Runs `call` on the device behind `handle` under the backend's lock.
template <class Call>
FT_STATUS WithDevice(FT_HANDLE handle, Call call) {
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  FtdiDevice *device = backend.devices.Find(handle);
  return device == nullptr ? FT_STATUS{FT_INVALID_HANDLE} : call(*device);
}

// Copies `text` into a buffer of `size` bytes, cut short if need be, always NUL-terminated.
void CopyTerminated(void *destination, std::size_t size, const std::string &text) {
  std::size_t length = std::min(text.size(), size - 1);
  std::memcpy(destination, text.data(), length);
  std::memset(static_cast<char *>(destination) + length, 0, size - length);
}

}  // namespace

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(DWORD *numDevs) {
  if (numDevs == nullptr) return FT_INVALID_PARAMETER;
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  FT_STATUS status = varnel::ftdi::ListDevices(backend.listed);
  *numDevs = static_cast<DWORD>(backend.listed.size());
  return status;
}

FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD *flags, DWORD *type, DWORD *id, DWORD *locId,
                                 void *serialNumber, void *description, FT_HANDLE *handle) {
  if (!flags || !type || !id || !locId || !serialNumber || !description || !handle) {
    return FT_INVALID_PARAMETER;
  }
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  if (index >= backend.listed.size()) return FT_DEVICE_NOT_FOUND;
  const DeviceInfo &info = backend.listed[index];
  // libusb gives no way to match a listed device with one opened through another context, so
  // the open flag and handle are not reported.
  *flags = 0;
  *type = info.type;
  *id = info.id;
  *locId = info.location;
  CopyTerminated(serialNumber, D2XX_SERIAL_NUMBER_SIZE, info.serial);
  CopyTerminated(description, D2XX_DESCRIPTION_SIZE, info.description);
  *handle = nullptr;
  return FT_OK;
}

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  std::unique_ptr<FtdiDevice> device;
  FT_STATUS status = FtdiDevice::Open(deviceNumber, device);
  if (status != FT_OK) return status;
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  *handle = backend.devices.Add(std::move(device));
  return FT_OK;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) {
  return WithDevice(handle, [&](FtdiDevice &device) { return device.SetBaudRate(baudRate); });
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) {
  return WithDevice(
      handle, [&](FtdiDevice &device) { return device.SetTimeouts(readTimeout, writeTimeout); });
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, unsigned char latency) {
  return WithDevice(handle, [&](FtdiDevice &device) { return device.SetLatencyTimer(latency); });
}

FT_STATUS FT_Write(FT_HANDLE handle, void *buffer, DWORD count, DWORD *written) {
  return WithDevice(handle, [&](FtdiDevice &device) -> FT_STATUS {
    if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    return device.Write(static_cast<const std::uint8_t *>(buffer), count, written);
  });
}

FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, DWORD count, DWORD *received) {
  return WithDevice(handle, [&](FtdiDevice &device) -> FT_STATUS {
    if (received == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    return device.Read(static_cast<std::uint8_t *>(buffer), count, received);
  });
}

FT_STATUS FT_Close(FT_HANDLE handle) {
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  return backend.devices.Remove(handle) ? FT_OK : FT_INVALID_HANDLE;
}

}  // extern "C"
