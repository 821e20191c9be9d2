// varnel devices: the devices the bound USB driver lists.
#include <cstdint>
#include <iostream>

#include "command.h"
#include "errors.h"
#include "link_access.h"
#include "linked_instrument.h"
#include "text_format.h"

namespace varnel::cli {
namespace {

constexpr std::string_view kNoDeviceHint =
    "varnel devices: no device found.\n"
    "If the instrument is plugged in, the USB device may not be accessible to you: install the\n"
    "udev rule drivers/ftdi/99-varnel-ftdi.rules in /etc/udev/rules.d/, run\n"
    "'sudo udevadm control --reload-rules', replug the instrument, and make sure you are a\n"
    "member of the plugdev group.\n";

void PrintDevice(std::uint32_t index) {
  const ListedDevice device = ExportedDeviceDetail(index);
  if (device.status != 0) {
    std::cout << Format("%5u  (no details: driver status %u)\n", index, device.status);
    return;
  }
  std::cout << Format("%5u  %-16s  %s\n", index, device.serial.c_str(), device.description.c_str());
}

int RunDevices(const Arguments &) {
  RequireDriver();
  std::uint32_t count = 0;
  const std::uint32_t status = ListExportedDevices(count);
  if (status != 0) {
    throw CommandError(Format("the USB driver could not list its devices (status %u).", status));
  }
  if (count == 0) {
    std::cerr << kNoDeviceHint;
    return kExitFailed;
  }
  std::cout << "index  serial            description\n";
  for (std::uint32_t index = 0; index < count; ++index) PrintDevice(index);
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
        "Exit status 1, with a hint about the udev rule, when the driver lists no device.\n",
    .footer = "",
    .options = {},
    .minPositionals = 0,
    .maxPositionals = 0,
    .run = RunDevices,
};

}  // namespace varnel::cli
