// varnel devices: the devices the bound USB driver lists.
#include <array>
#include <iostream>

#include "command.h"
#include "errors.h"
#include "instrument.h"
#include "text_format.h"

namespace varnel::cli {
namespace {

constexpr std::string_view kNoDeviceHint =
    "varnel devices: no device found.\n"
    "If the instrument is plugged in, the USB device may not be accessible to you: install the\n"
    "udev rule drivers/ftdi/99-varnel-ftdi.rules in /etc/udev/rules.d/, run\n"
    "'sudo udevadm control --reload-rules', replug the instrument, and make sure you are a\n"
    "member of the plugdev group.\n";

void PrintDevice(const D2xxDriver& driver, DWORD index) {
  DWORD flags = 0, type = 0, id = 0, location = 0;
  std::array<char, kSerialNumberSize> serial{};
  std::array<char, kDescriptionSize> description{};
  FT_HANDLE handle = nullptr;
  const FT_STATUS status = driver.getDeviceInfoDetail(index, &flags, &type, &id, &location,
                                                      serial.data(), description.data(), &handle);
  if (status != FT_OK) {
    std::cout << Format("%5u  (no details: driver status %u)\n", index, status);
    return;
  }
  // The driver terminates both texts; the last byte is forced to be sure.
  serial.back() = '\0';
  description.back() = '\0';
  std::cout << Format("%5u  %-16s  %s\n", index, serial.data(), description.data());
}

int RunDevices(const Arguments&) {
  const D2xxDriver& driver = RequireDriver();
  DWORD count = 0;
  const FT_STATUS status = driver.createDeviceInfoList(&count);
  if (status != FT_OK) {
    throw CommandError(Format("the USB driver could not list its devices (status %u).", status));
  }
  if (count == 0) {
    std::cerr << kNoDeviceHint;
    return kExitFailed;
  }
  std::cout << "index  serial            description\n";
  for (DWORD index = 0; index < count; ++index) PrintDevice(driver, index);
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
