// sim_api.cpp - the nine D2XX functions of the virtual instrument. One instrument is attached
// (unless VARNEL_SIM_FAULT=absent); every FT_Open reads the environment again and reconnects it.
// Any number of handles may be open, all reaching the same instrument. Reads never wait: they
// return the answer bytes already queued. One mutex serialises every call.
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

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
constexpr DWORD kLocation = 0x0101;
constexpr char kSerial[] = "VSIM0001";
constexpr char kDescription[] = "Varnel virtual signal source";
static_assert(sizeof kSerial <= D2XX_SERIAL_NUMBER_SIZE);
static_assert(sizeof kDescription <= D2XX_DESCRIPTION_SIZE);

// One open handle; the instrument itself is shared. A handle belongs to the instrument as it was
// plugged in when it was opened: after an unplug it reaches nothing, even once the instrument is
// back, as a USB device's handle does after a replug.
struct Connection {
  std::uint64_t unplugsAtOpen = 0;
};

struct SimDriver {
  std::mutex mutex;
  VirtualInstrument instrument;
  varnel::drivers::HandleTable<Connection> connections;
};

SimDriver &TheDriver() {
  static SimDriver driver;
  return driver;
}

FaultKind ListingFault() { return varnel::sim::FaultModeFromEnvironment(false).kind; }

// Whether the instrument unplugged itself and is not back yet (unplug-after=N,replug-after-ms=M).
bool OffTheBus() {
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  return !driver.instrument.Present(std::chrono::steady_clock::now());
}

bool OpenedBeforeAnUnplug(const Connection &connection, const VirtualInstrument &instrument) {
  return connection.unplugsAtOpen != instrument.unplugs();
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

// Runs `call` on the instrument when `handle` is open.
template <class Call>
FT_STATUS WithInstrument(FT_HANDLE handle, Call call) {
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  const Connection *connection = driver.connections.Find(handle);
  if (connection == nullptr) return FT_INVALID_HANDLE;
  return call(OpenedBeforeAnUnplug(*connection, driver.instrument) ? GoneInstrument()
                                                                   : driver.instrument);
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
  *numDevs = ListingFault() == FaultKind::Absent || OffTheBus() ? 0 : 1;
  return FT_OK;
}

FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD *flags, DWORD *type, DWORD *id, DWORD *locId,
                                 void *serialNumber, void *description, FT_HANDLE *handle) {
  if (!flags || !type || !id || !locId || !serialNumber || !description || !handle) {
    return FT_INVALID_PARAMETER;
  }
  const FaultKind fault = ListingFault();
  if (index != 0 || fault == FaultKind::Absent || OffTheBus()) return FT_DEVICE_NOT_FOUND;
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  *handle = driver.connections.AnyOpen();
  *flags = *handle != nullptr ? kFlagOpened : 0;
  *type = kTypeFt232R;
  *id = kDeviceId;
  *locId = kLocation;
  // The strings come from the device itself, which a user without access cannot ask.
  const bool readable = fault != FaultKind::NoAccess;
  std::memcpy(serialNumber, readable ? kSerial : "", readable ? sizeof kSerial : 1);
  std::memcpy(description, readable ? kDescription : "", readable ? sizeof kDescription : 1);
  return FT_OK;
}

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  varnel::sim::SimSettings settings = varnel::sim::SettingsFromEnvironment();
  if (deviceNumber != 0 || settings.fault.kind == FaultKind::Absent || OffTheBus()) {
    return FT_DEVICE_NOT_FOUND;
  }
  if (settings.fault.kind == FaultKind::NoAccess) return FT_DEVICE_NOT_OPENED;
  SimDriver &driver = TheDriver();
  std::lock_guard lock(driver.mutex);
  driver.instrument.Connect(std::move(settings));
  *handle = driver.connections.Add(std::make_unique<Connection>(driver.instrument.unplugs()));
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
