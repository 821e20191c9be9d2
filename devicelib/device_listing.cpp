/*
 * Queries what the bound D2XX driver lists, each under the process-wide list lock while the driver
 * rebuilds and reads its list; with no bound driver each answers as with no device.
 */
#include "device_listing.h"

#include "device_link.h"
#include "driver_binding.h"

namespace varnel {

std::unique_lock<std::mutex> LockDeviceList() {
  // A function-local static gives one mutex for the whole process, built on the first call.
  static std::mutex listMutex;
  return std::unique_lock(listMutex);
}

bool DriverBound() { return BoundDriver() != nullptr; }

std::uint32_t ListDevices(std::uint32_t &count) {
  count = 0;
  const D2xxDriver *driver = BoundDriver();
  if (driver == nullptr) return FT_OTHER_ERROR;
  const std::unique_lock lock = LockDeviceList();
  DWORD listed = 0;
  const FT_STATUS status = driver->createDeviceInfoList(&listed);
  if (status == FT_OK) count = listed;
  return status;
}

std::vector<ListedDevice> ListedDevices() {
  const D2xxDriver *driver = BoundDriver();
  if (driver == nullptr) return {};
  const std::unique_lock lock = LockDeviceList();
  DWORD count = 0;
  if (driver->createDeviceInfoList(&count) != FT_OK) return {};
  std::vector<ListedDevice> devices;
  // Every DescribeDevice runs under the same hold as the listing, so indexes 0 to count-1 name the
  // devices just listed.
  for (DWORD index = 0; index < count; ++index) devices.push_back(DescribeDevice(*driver, index));
  return devices;
}

ListedDevice DeviceDetail(std::uint32_t index) {
  const D2xxDriver *driver = BoundDriver();
  if (driver != nullptr) {
    const std::unique_lock lock = LockDeviceList();
    return DescribeDevice(*driver, index);
  }
  ListedDevice none;
  none.status = FT_OTHER_ERROR;
  return none;
}

bool DeviceListed(std::string_view serial) {
  const D2xxDriver *driver = BoundDriver();
  if (driver == nullptr) return false;
  const std::unique_lock lock = LockDeviceList();
  DWORD index = 0;
  // The found index is thrown away; only the status counts.
  return FindListedDevice(*driver, serial, index) == FT_OK;
}

}  // namespace varnel
