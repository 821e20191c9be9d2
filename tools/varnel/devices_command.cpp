// varnel devices: the devices the bound USB driver lists, and which of them a running varnel serve
// holds (the other commands cannot open those).
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "device_listing.h"
#include "driver_binding.h"
#include "errors.h"
#include "linked_instrument.h"
#include "served_instruments_file.h"
#include "text_format.h"
#include "usb_access.h"

namespace varnel::cli {
namespace {

// The driver lists every device on the bus, also one this user may not open; of such a device
// it can read no strings.
bool Unreadable(const ListedDevice &device) {
  // A device with a nonzero status is printed by its status instead and is not counted here.
  return device.status == 0 && device.serial.empty() && device.description.empty();
}

/// An instrument a running varnel serve holds, and that server's process.
struct HeldInstrument {
  serve::ServedEntry entry;
  int pid;
};

// Each server's entries are paired with that server's pid. They are moved out of the freshly read
// list, which is dropped after the loop.
std::vector<HeldInstrument> HeldInstruments() {
  std::vector<HeldInstrument> held;
  for (serve::ServerHolding &server : serve::ReadServedInstruments()) {
    for (serve::ServedEntry &entry : server.entries) held.push_back({std::move(entry), server.pid});
  }
  return held;
}

// An empty serial never matches, so a device whose strings could not be read is never tied to a
// server entry. The pointer points into `held` and lives as long as it does.
const HeldInstrument *HeldWithSerial(const std::vector<HeldInstrument> &held,
                                     const std::string &serial) {
  for (const HeldInstrument &instrument : held) {
    if (!serial.empty() && instrument.entry.serial == serial) return &instrument;
  }
  return nullptr;
}

/// What the server does with it: the reason the other commands cannot open it, and where to
/// reach it instead.
std::string ServerRemark(const HeldInstrument &held) {
  // `present` picks the text: the server has the instrument now, or it waits for it to come back.
  if (held.entry.present) {
    return sweeplib::Format("served on %s by varnel serve (pid %d)", held.entry.where.c_str(),
                            held.pid);
  }
  return sweeplib::Format("varnel serve (pid %d) waits for it on %s", held.pid,
                          held.entry.where.c_str());
}

void PrintDevice(std::uint32_t index, const ListedDevice &device, const HeldInstrument *held) {
  // Without details there is no serial to match, so no server remark is added.
  if (device.status != 0) {
    std::cout << sweeplib::Format("%5u  (no details: driver status %u)\n", index, device.status);
    return;
  }
  // %5u and %-16s line up with the header: "index" is 5 wide, and "serial" padded to 16 plus two
  // spaces puts the description under its heading.
  std::cout << sweeplib::Format("%5u  %-16s  %s", index, device.serial.c_str(),
                                device.description.c_str());
  if (held != nullptr) std::cout << "  " << ServerRemark(*held);
  std::cout << '\n';
}

/// A held instrument the driver does not list: one the server lost, or one that went since.
void PrintUnlisted(const HeldInstrument &held) {
  // The driver gives such an instrument no index, so its row shows '-' there.
  const char *state = held.entry.present ? "not listed now" : "away";
  std::cout << sweeplib::Format("    -  %-16s  %s; %s\n", held.entry.serial.c_str(), state,
                                ServerRemark(held).c_str());
}

std::vector<ListedDevice> ListedDevices() {
  std::uint32_t count = 0;
  // `count` is filled only as an out value. A nonzero status throws before any detail is asked
  // for.
  const std::uint32_t status = ListDevices(count);
  if (status != 0) {
    throw CommandError(sweeplib::Format("the USB driver %s could not list its devices (status %u).",
                                        DriverLibraryPath().c_str(), status));
  }
  std::vector<ListedDevice> listed;
  // Details are fetched by index from 0 to count-1, so a device's position in `listed` is its
  // driver index, which the printing loop shows.
  for (std::uint32_t index = 0; index < count; ++index) listed.push_back(DeviceDetail(index));
  return listed;
}

bool Listed(const std::vector<ListedDevice> &listed, const std::string &serial) {
  return std::any_of(listed.begin(), listed.end(),
                     [&](const ListedDevice &device) { return device.serial == serial; });
}

// Either list alone is enough to print a table. For example, no device listed but a server waiting
// for one gives a table of '-' rows and exit status 0.
int RunDevices(const Arguments &) {
  RequireDriver();
  const std::vector<ListedDevice> listed = ListedDevices();
  const std::vector<HeldInstrument> held = HeldInstruments();
  if (listed.empty() && held.empty()) {
    std::cerr << "varnel devices: no device found. The USB driver " << DriverLibraryPath()
              << " lists every device on the bus, also one you may not open: is the instrument "
                 "plugged in and switched on?\n";
    return kExitFailed;
  }
  std::cout << "index  serial            description\n";
  for (std::uint32_t index = 0; index < listed.size(); ++index) {
    PrintDevice(index, listed[index], HeldWithSerial(held, listed[index].serial));
  }
  // Held instruments the driver no longer lists come after the numbered rows, in the order the
  // servers' files gave them.
  for (const HeldInstrument &instrument : held) {
    if (!Listed(listed, instrument.entry.serial)) PrintUnlisted(instrument);
  }
  // The hint goes to stderr after the table, so stdout holds only the table and the exit status
  // stays kExitOk.
  if (std::any_of(listed.begin(), listed.end(), Unreadable)) {
    std::cerr << "varnel devices: a device without serial number and description is one whose "
                 "strings could not be read: you may not open it.\n"
              << UsbAccessHint(ObservedUsbAccess()) << '\n';
  }
  return kExitOk;
}

}  // namespace

// It takes no options and no positional words, so any word after "devices" is a usage error.
const Command kDevicesCommand{
    .name = "devices",
    .synopsis = "",
    .summary = "list the instruments the USB driver sees",
    .details =
        "Lists the devices of the bound USB driver (index, serial number, description). The\n"
        "driver is the one the library uses: $VARNEL_D2XX, else libvarnel_ftdi.so beside the\n"
        "tool or, as installed, in <libdir>/varnel/. Device 0 is the one the other commands\n"
        "open.\n"
        "A device a running varnel serve holds cannot be opened by the other commands: its row\n"
        "ends with where the server serves it ('served on 127.0.0.1:5025 by varnel serve (pid\n"
        "1234)'); connect there instead. An instrument a server holds that the driver does not\n"
        "list is added with index '-': 'away' when the server lost it and waits for it to come\n"
        "back. The servers say what they hold in /run/varnel (the system service) and in\n"
        "$XDG_RUNTIME_DIR/varnel (yours).\n"
        "Exit status 1 when the driver lists no device and no server holds one. A device listed\n"
        "without serial number and description is one you may not open: stderr then says why\n"
        "(the udev rule, the plugdev group) and what to do, for the way the tool was installed.\n",
    .footer = "",
    .options = {},
    .minPositionals = 0,
    .maxPositionals = 0,
    .run = RunDevices,
};

}  // namespace varnel::cli
