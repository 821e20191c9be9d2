// device_listing.h - what the bound USB driver lists: the devices it sees, whichever link opens
// them. For programs linked with varnel_static; not exported from libvarnel.so.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "listed_device.h"

namespace varnel {

/// Whether the USB driver could be bound (loading it now if it was not yet); when it could not,
/// the library has said on stderr which one and why, and every call acts as with no device.
bool DriverBound();

/// Has the bound driver list the devices it sees (FT_CreateDeviceInfoList); device 0 is the one
/// InstrumentLink::Open opens. \returns the driver's status, 0 when it listed them (`count` then
/// holds their number); nonzero, with `count` 0, also when no driver is bound.
std::uint32_t ListDevices(std::uint32_t &count);

/// What the bound driver tells of device `index` (FT_GetDeviceInfoDetail): its serial number and
/// description, or the driver's nonzero status and empty texts; the status of FT_OTHER_ERROR when
/// no driver is bound.
ListedDevice DeviceDetail(std::uint32_t index);

/// Every device the bound driver lists now, with what it tells of each (DeviceDetail), read
/// under one hold of the list; empty when it lists none or cannot list.
std::vector<ListedDevice> ListedDevices();

/// Whether the driver lists a device with serial number `serial` now, without touching any link.
bool DeviceListed(std::string_view serial);

/// Held while the driver's list is read, and while a link finds a device in it and opens it by
/// its index: the driver keeps one list for the whole process, which another link's listing
/// would otherwise replace between the two, so that an index could name another device.
std::unique_lock<std::mutex> LockDeviceList();

}  // namespace varnel
