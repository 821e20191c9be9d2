// sim_api.cpp - the nine D2XX functions of the virtual instruments. VARNEL_SIM_SERIAL lists
// them (one unless it names several); each has its own memory, log and faults, and every FT_Open
// reads the environment again and reconnects the instrument it opens. Any number of handles may
// be open on each. Reads never wait: they return the answer bytes already queued. One mutex
// serialises every call: as no call waits for anything, threads that work different instruments
// hold it only for a moment.
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "d2xx_api.h"
#include "handle_table.h"
#include "instrument_model.h"
#include "sim_settings.h"
#include "virtual_instrument.h"

namespace {

using varnel::sim::FaultKind;
using varnel::sim::VirtualInstrument;

constexpr DWORD kFlagOpened = 1;
constexpr DWORD kTypeFt232R = 5;
// The id as D2XX gives it: the vendor id above the product id.
constexpr DWORD kDeviceId =
    DWORD{varnel::InstrumentInUse().usb.vendorId} << 16 | varnel::InstrumentInUse().usb.productId;
// The port of the first instrument; each one listed after it is on the next port.
constexpr DWORD kFirstLocation = 0x0101;
constexpr char kDescription[] = "Varnel virtual signal source";
static_assert(sizeof kDescription <= D2XX_DESCRIPTION_SIZE);

// One open handle on one instrument. A handle belongs to the instrument as it was plugged in
// when it was opened: after an unplug it reaches nothing, even once the instrument is back, as a
// USB device's handle does after a replug.
struct Connection {
  VirtualInstrument *instrument = nullptr;
  std::uint64_t unplugsAtOpen = 0;
};

struct SimDriver {
  std::mutex mutex;
  const std::chrono::steady_clock::time_point loadedAt = std::chrono::steady_clock::now();
  // Every instrument listed so far, by serial number. One that leaves the list keeps its state,
  // so that it comes back as it went, and the handles on it stay valid.
  std::map<std::string, VirtualInstrument> instruments;
  varnel::drivers::HandleTable<Connection> connections;
};

SimDriver &TheDriver() {
  static SimDriver driver;
  return driver;
}

// One instrument as the bus lists it now.
struct Listed {
  std::string serial;
  DWORD location;
  FaultKind fault;
  VirtualInstrument *instrument;
};

// The instruments on the bus now, in the order VARNEL_SIM_SERIAL gives: not those absent, nor
// those unplugged and not back yet. One that leaves moves the later ones up an index, as a
// real bus does. Called with the driver's mutex held.
std::vector<Listed> InstrumentsOnTheBus(SimDriver &driver, bool warn) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<Listed> listed;
  DWORD location = kFirstLocation;
  for (std::string &serial : varnel::sim::SerialsFromEnvironment(warn)) {
    const varnel::sim::FaultMode mode = varnel::sim::FaultModeFromEnvironment(serial, false);
    const FaultKind fault = mode.kind;
    VirtualInstrument &instrument = driver.instruments[serial];
    const DWORD port = location++;
    const bool arrived = fault != FaultKind::ArriveAfter ||
                         now >= driver.loadedAt + std::chrono::milliseconds(mode.count);
    if (fault == FaultKind::Absent || !arrived || !instrument.Present(now)) continue;
    listed.push_back({std::move(serial), port, fault, &instrument});
  }
  return listed;
}

bool OpenedBeforeAnUnplug(const Connection &connection) {
  return connection.unplugsAtOpen != connection.instrument->unplugs();
}

// What a handle from before an unplug reaches: an instrument unplugged for good, so that every
// call fails as on the instrument while it was unplugged.
VirtualInstrument &GoneInstrument() {
  static VirtualInstrument gone;
  static const bool unplugged = [] {
    varnel::sim::SimSettings settings;
    settings.fault = {.kind = FaultKind::UnplugAfter, .count = 0};
    gone.Connect(std::move(settings));
    return !gone.Write({});  // the first write after 0 frames unplugs it
  }();
  (void)unplugged;
  return gone;
}

// Runs `call` on the instrument of `handle` when it is open.
template <class Call>
FT_STATUS WithInstrument(FT_HANDLE handle, Call call) {
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  const std::shared_ptr<Connection> connection = driver.connections.Find(handle);
  if (connection == nullptr) return FT_INVALID_HANDLE;
  return call(OpenedBeforeAnUnplug(*connection) ? GoneInstrument() : *connection->instrument);
}

// The link settings change nothing in the instrument; they fail only once it is unplugged.
FT_STATUS SetLinkParameter(FT_HANDLE handle) {
  return WithInstrument(handle, [](VirtualInstrument &instrument) -> FT_STATUS {
    return instrument.unplugged() ? FT_IO_ERROR : FT_OK;
  });
}

}  // namespace

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(DWORD *numDevs) {
  if (numDevs == nullptr) return FT_INVALID_PARAMETER;
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  *numDevs = static_cast<DWORD>(InstrumentsOnTheBus(driver, false).size());
  return FT_OK;
}

FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD *flags, DWORD *type, DWORD *id, DWORD *locId,
                                 void *serialNumber, void *description, FT_HANDLE *handle) {
  if (!flags || !type || !id || !locId || !serialNumber || !description || !handle) {
    return FT_INVALID_PARAMETER;
  }
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  const std::vector<Listed> listed = InstrumentsOnTheBus(driver, true);
  if (index >= listed.size()) return FT_DEVICE_NOT_FOUND;
  const Listed &device = listed[index];
  *handle = driver.connections.AnyOpen(
      [&](const Connection &connection) { return connection.instrument == device.instrument; });
  *flags = *handle != nullptr ? kFlagOpened : 0;
  *type = kTypeFt232R;
  *id = kDeviceId;
  *locId = device.location;
  // The strings come from the device itself, which a user without access cannot ask.
  const bool readable = device.fault != FaultKind::NoAccess;
  const std::string serial = readable ? device.serial : std::string();
  std::memcpy(serialNumber, serial.c_str(), serial.size() + 1);
  std::memcpy(description, readable ? kDescription : "", readable ? sizeof kDescription : 1);
  return FT_OK;
}

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  const std::vector<Listed> listed = InstrumentsOnTheBus(driver, false);
  if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= listed.size()) {
    return FT_DEVICE_NOT_FOUND;
  }
  const Listed &device = listed[static_cast<std::size_t>(deviceNumber)];
  varnel::sim::SimSettings settings = varnel::sim::SettingsFromEnvironment(device.serial);
  if (settings.fault.kind == FaultKind::NoAccess) return FT_DEVICE_NOT_OPENED;
  device.instrument->Connect(std::move(settings));
  *handle = driver.connections.Add(
      std::make_shared<Connection>(device.instrument, device.instrument->unplugs()));
  return FT_OK;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD) { return SetLinkParameter(handle); }

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD, DWORD) { return SetLinkParameter(handle); }

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, unsigned char) { return SetLinkParameter(handle); }

FT_STATUS FT_Write(FT_HANDLE handle, void *buffer, DWORD count, DWORD *written) {
  return WithInstrument(handle, [&](VirtualInstrument &instrument) -> FT_STATUS {
    if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *written = 0;
    if (!instrument.Write({static_cast<const std::uint8_t *>(buffer), count})) return FT_IO_ERROR;
    *written = count;
    return FT_OK;
  });
}

FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, DWORD count, DWORD *received) {
  return WithInstrument(handle, [&](VirtualInstrument &instrument) -> FT_STATUS {
    if (received == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *received = 0;
    if (instrument.unplugged()) return FT_IO_ERROR;
    *received = static_cast<DWORD>(instrument.Read({static_cast<std::uint8_t *>(buffer), count}));
    return FT_OK;
  });
}

FT_STATUS FT_Close(FT_HANDLE handle) {
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  return driver.connections.Remove(handle) ? FT_OK : FT_INVALID_HANDLE;
}

}  // extern "C"
