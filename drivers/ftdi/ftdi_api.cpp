// ftdi_api.cpp - the nine D2XX functions over libftdi1. A read may wait for its whole timeout,
// and one process may drive several devices, each from a thread of its own: so each open device
// has its own lock for its I/O, and the process-wide lock guards only the list of devices and the
// handle table, for as long as it takes to look a handle up.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "d2xx_api.h"
#include "ftdi_device.h"
#include "handle_table.h"

namespace {

using varnel::ftdi::DeviceInfo;
using varnel::ftdi::FtdiDevice;

// One open handle. FT_Close takes it out of the table, then waits for the call in it to finish
// and closes the device; a call that found the handle before the close then finds no device.
struct OpenDevice {
  std::mutex io;
  std::unique_ptr<FtdiDevice> device;  // nullptr once closed
};

struct Backend {
  std::mutex mutex;
  varnel::drivers::HandleTable<OpenDevice> devices;
  std::vector<DeviceInfo> listed;  // as found by the last FT_CreateDeviceInfoList
};

Backend &TheBackend() {
  static Backend backend;
  return backend;
}

std::shared_ptr<OpenDevice> FindOpen(FT_HANDLE handle) {
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  return backend.devices.Find(handle);
}

std::shared_ptr<OpenDevice> TakeOpen(FT_HANDLE handle) {
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  return backend.devices.Remove(handle);
}

// Runs `call` on the device behind `handle` under that device's own lock.
template <class Call>
FT_STATUS WithDevice(FT_HANDLE handle, Call call) {
  const std::shared_ptr<OpenDevice> open = FindOpen(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  std::lock_guard lock(open->io);
  return open->device == nullptr ? FT_STATUS{FT_INVALID_HANDLE} : call(*open->device);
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

// Under the process-wide lock, so that the index names the device the last list gave at it, and
// no second open races this one for the same device.
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  auto open = std::make_shared<OpenDevice>();
  Backend &backend = TheBackend();
  std::lock_guard lock(backend.mutex);
  FT_STATUS status = FtdiDevice::Open(deviceNumber, backend.listed, open->device);
  if (status != FT_OK) return status;
  *handle = backend.devices.Add(std::move(open));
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
  const std::shared_ptr<OpenDevice> open = TakeOpen(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  // A call in progress on this handle ends before the device is closed under it.
  std::lock_guard lock(open->io);
  open->device.reset();
  return FT_OK;
}

}  // extern "C"
