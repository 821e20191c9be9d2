// varnel devices: the devices the bound USB driver lists.
#include <cstdint>
#include <iostream>

#include "command.h"
#include "device_listing.h"
#include "driver_binding.h"
#include "errors.h"
#include "linked_instrument.h"
#include "text_format.h"
#include "usb_access.h"

namespace varnel::cli {
namespace {

// The driver lists every device on the bus, also one this user may not open; of such a device
// it can read no strings.
bool Unreadable(const ListedDevice &device) {
  return device.status == 0 && device.serial.empty() && device.description.empty();
}

void PrintDevice(std::uint32_t index, const ListedDevice &device) {
  if (device.status != 0) {
    std::cout << sweeplib::Format("%5u  (no details: driver status %u)\n", index, device.status);
    return;
  }
  std::cout << sweeplib::Format("%5u  %-16s  %s\n", index, device.serial.c_str(),
                                device.description.c_str());
}

int RunDevices(const Arguments &) {
  RequireDriver();
  std::uint32_t count = 0;
  const std::uint32_t status = ListDevices(count);
  if (status != 0) {
    throw CommandError(sweeplib::Format("the USB driver %s could not list its devices (status %u).",
                                        DriverLibraryPath().c_str(), status));
  }
  if (count == 0) {
    std::cerr << "varnel devices: no device found. The USB driver " << DriverLibraryPath()
              << " lists every device on the bus, also one you may not open: is the instrument "
                 "plugged in and switched on?\n";
    return kExitFailed;
  }
  std::cout << "index  serial            description\n";
  bool unreadable = false;
  for (std::uint32_t index = 0; index < count; ++index) {
    const ListedDevice device = DeviceDetail(index);
    PrintDevice(index, device);
    unreadable = unreadable || Unreadable(device);
  }
  if (unreadable) {
    std::cerr << "varnel devices: a device without serial number and description is one whose "
                 "strings could not be read: you may not open it.\n"
              << UsbAccessHint(ObservedUsbAccess()) << '\n';
  }
  return kExitOk;
}

}  // namespace

const Command kDevicesCommand{
    .name = "devices",
    .synopsis = "",
    .summary = "list the instruments the USB driver sees",
    .details =
        "Lists the devices of the bound USB driver (index, serial number, description). The\n"
        "driver is the one the library uses: $VARNEL_D2XX, else libvarnel_ftdi.so beside the\n"
        "tool or, as installed, in <libdir>/varnel/. Device 0 is the one the other commands\n"
        "open.\n"
        "Exit status 1 when the driver lists no device. A device listed without serial number\n"
        "and description is one you may not open: stderr then says why (the udev rule, the\n"
        "plugdev group) and what to do, for the way the tool was installed.\n",
    .footer = "",
    .options = {},
    .minPositionals = 0,
    .maxPositionals = 0,
    .run = RunDevices,
};

}  // namespace varnel::cli
