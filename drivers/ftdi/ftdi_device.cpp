// ftdi_device.cpp - libftdi1 calls behind the D2XX functions. Each raw call is wrapped here,
// once, where its result is interpreted.
#include "ftdi_device.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

namespace varnel::ftdi {
namespace {

// D2XX device types for the product ids that libftdi1 looks for by default.
struct ProductType {
  std::uint16_t productId;
  DWORD type;
};
constexpr ProductType kProductTypes[] = {
    {0x6001, 5},  // FT232R / FT245R
    {0x6010, 6},  // FT2232H
    {0x6011, 7},  // FT4232H
    {0x6014, 8},  // FT232H
    {0x6015, 9},  // FT-X series
};
constexpr DWORD kUnknownType = 3;

DWORD TypeOfProduct(std::uint16_t productId) {
  for (const ProductType &entry : kProductTypes) {
    if (entry.productId == productId) return entry.type;
  }
  return kUnknownType;
}

struct ListDeleter {
  void operator()(ftdi_device_list *list) const { ftdi_list_free(&list); }
};
using DeviceListPtr = std::unique_ptr<ftdi_device_list, ListDeleter>;

struct FreeContext {
  void operator()(ftdi_context *context) const { ftdi_free(context); }
};
using ScratchContextPtr = std::unique_ptr<ftdi_context, FreeContext>;

// Enumerates with libftdi1's default vendor/product list (0, 0).
FT_STATUS FindAll(ftdi_context *context, DeviceListPtr &list) {
  ftdi_device_list *raw = nullptr;
  int count = ftdi_usb_find_all(context, &raw, 0, 0);
  list.reset(raw);
  return count < 0 ? FT_IO_ERROR : FT_OK;
}

// Where the device is on the bus: its bus number << 8 | its device address.
DWORD LocationOf(libusb_device *device) {
  return DWORD{libusb_get_bus_number(device)} << 8 | libusb_get_device_address(device);
}

// A device whose strings cannot be read (no permission) is still listed, with empty strings.
DeviceInfo Describe(ftdi_context *context, libusb_device *device) {
  DeviceInfo info;
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) == 0) {
    info.id = DWORD{descriptor.idVendor} << 16 | descriptor.idProduct;
    info.type = TypeOfProduct(descriptor.idProduct);
  }
  info.location = LocationOf(device);
  char serial[D2XX_SERIAL_NUMBER_SIZE] = {};
  char description[D2XX_DESCRIPTION_SIZE] = {};
  if (ftdi_usb_get_strings(context, device, nullptr, 0, description, sizeof description, serial,
                           sizeof serial) == 0) {
    info.serial.assign(serial, strnlen(serial, sizeof serial));
    info.description.assign(description, strnlen(description, sizeof description));
  }
  return info;
}

// libusb gives no order of its own: after a device was plugged in again, two enumerations can
// list the same devices in different orders. So a device the last listing gave is found again by
// its place on the bus, never by its index, which could name another instrument.
ftdi_device_list *EntryAt(ftdi_device_list *list, int index,
                          const std::vector<DeviceInfo> &listed) {
  const auto listedIndex = static_cast<std::size_t>(index);
  if (listedIndex < listed.size()) {
    for (ftdi_device_list *entry = list; entry != nullptr; entry = entry->next) {
      if (LocationOf(entry->dev) == listed[listedIndex].location) return entry;
    }
    return nullptr;
  }
  ftdi_device_list *entry = list;
  for (std::size_t skipped = 0; entry != nullptr && skipped < listedIndex; ++skipped) {
    entry = entry->next;
  }
  return entry;
}

int ClampToInt(DWORD value) { return static_cast<int>(std::min<DWORD>(value, INT_MAX)); }

}  // namespace

FT_STATUS ListDevices(std::vector<DeviceInfo> &devices) {
  devices.clear();
  ScratchContextPtr context(ftdi_new());
  if (!context) return FT_OTHER_ERROR;
  DeviceListPtr list;
  if (FT_STATUS status = FindAll(context.get(), list); status != FT_OK) return status;
  for (ftdi_device_list *entry = list.get(); entry != nullptr; entry = entry->next) {
    devices.push_back(Describe(context.get(), entry->dev));
  }
  return FT_OK;
}

FT_STATUS FtdiDevice::Open(int index, const std::vector<DeviceInfo> &listed,
                           std::unique_ptr<FtdiDevice> &device) {
  if (index < 0) return FT_DEVICE_NOT_FOUND;
  ContextPtr context(ftdi_new());
  if (!context) return FT_OTHER_ERROR;
  DeviceListPtr list;
  if (FT_STATUS status = FindAll(context.get(), list); status != FT_OK) return status;
  ftdi_device_list *entry = EntryAt(list.get(), index, listed);
  if (entry == nullptr) return FT_DEVICE_NOT_FOUND;
  if (ftdi_usb_open_dev(context.get(), entry->dev) < 0) return FT_DEVICE_NOT_OPENED;
  device.reset(new FtdiDevice(std::move(context)));
  return FT_OK;
}

void FtdiDevice::ContextDeleter::operator()(ftdi_context *context) const {
  ftdi_usb_close(context);
  ftdi_free(context);
}

FtdiDevice::FtdiDevice(ContextPtr context)
    : context_(std::move(context)), readTimeoutMs_(context_->usb_read_timeout) {}

FtdiDevice::~FtdiDevice() = default;

FT_STATUS FtdiDevice::SetBaudRate(DWORD baudRate) {
  if (baudRate == 0 || baudRate > INT_MAX) return FT_INVALID_BAUD_RATE;
  int result = ftdi_set_baudrate(context_.get(), static_cast<int>(baudRate));
  if (result == -1) return FT_INVALID_BAUD_RATE;
  return result < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS FtdiDevice::SetLatencyTimer(unsigned char latency) {
  if (latency == 0) return FT_INVALID_PARAMETER;
  return ftdi_set_latency_timer(context_.get(), latency) < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS FtdiDevice::SetTimeouts(DWORD readTimeoutMs, DWORD writeTimeoutMs) {
  context_->usb_read_timeout = ClampToInt(readTimeoutMs);
  context_->usb_write_timeout = ClampToInt(writeTimeoutMs);
  readTimeoutMs_ = ClampToInt(readTimeoutMs);
  return FT_OK;
}

FT_STATUS FtdiDevice::Write(const std::uint8_t *buffer, DWORD count, DWORD *written) {
  *written = 0;
  while (*written < count) {
    int result = ftdi_write_data(context_.get(), buffer + *written, ClampToInt(count - *written));
    // A write that moves nothing would repeat forever; the device is as good as gone.
    if (result <= 0) return FT_IO_ERROR;
    *written += static_cast<DWORD>(result);
  }
  return FT_OK;
}

FT_STATUS FtdiDevice::Read(std::uint8_t *buffer, DWORD count, DWORD *received) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_);
  *received = 0;
  // Each empty ftdi_read_data returns after one latency period, so this loop does not spin.
  while (*received < count) {
    int result = ftdi_read_data(context_.get(), buffer + *received, ClampToInt(count - *received));
    if (result < 0) return FT_IO_ERROR;
    *received += static_cast<DWORD>(result);
    if (*received < count && Clock::now() >= deadline) break;
  }
  return FT_OK;
}

}  // namespace varnel::ftdi
