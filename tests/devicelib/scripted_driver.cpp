#include "scripted_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "hex_text.h"

namespace {

// Set only by the ScriptedDriver constructor and cleared by its destructor.
ScriptedDriver *current = nullptr;

ScriptedDriver &Current() {
  if (current == nullptr) {
    throw std::logic_error("a driver function was called with no ScriptedDriver alive");
  }
  return *current;
}

std::string HandleText(FT_HANDLE handle) {
  if (handle == nullptr) {
    return "null";
  }
  // Lets a transcript show whether a call used the opened handle, no handle, or some other handle.
  return handle == ScriptedDriver::OpenedHandle() ? "H" : "other handle";
}

bool Usable(FT_HANDLE handle) { return handle == ScriptedDriver::OpenedHandle(); }

// The devices in devicesAhead come first and the attached device is listed last. For example,
// {"OTHER"} with a device attached gives 2, and the attached device is at index 1.
DWORD ListedCount(const ScriptedDriver &driver) {
  return static_cast<DWORD>(driver.devicesAhead.size()) + (driver.deviceAttached ? 1 : 0);
}

// The attached device's serial number fills the field; the others are as scripted.
void FillSerial(const ScriptedDriver &driver, DWORD index, void *serialNumber) {
  char *serial = static_cast<char *>(serialNumber);
  // Any index past devicesAhead is the attached device, so it keeps the 'S' serial with a
  // terminator.
  std::memset(serial, 'S', D2XX_SERIAL_NUMBER_SIZE - 1);
  serial[D2XX_SERIAL_NUMBER_SIZE - 1] = '\0';
  if (index < driver.devicesAhead.size()) {
    const std::string &other = driver.devicesAhead[index];
    // The field is zeroed first, so an empty entry gives an empty serial. An entry longer than the
    // field is cut one byte short of it, which keeps the terminator.
    std::memset(serial, '\0', D2XX_SERIAL_NUMBER_SIZE);
    other.copy(serial, D2XX_SERIAL_NUMBER_SIZE - 1);
  }
}

FT_STATUS CreateDeviceInfoList(DWORD *numDevs) {
  ScriptedDriver &driver = Current();
  driver.transcript.push_back("FT_CreateDeviceInfoList");
  *numDevs = ListedCount(driver);
  return FT_OK;
}

FT_STATUS GetDeviceInfoDetail(DWORD index, DWORD *flags, DWORD *type, DWORD *id, DWORD *locId,
                              void *serialNumber, void *description, FT_HANDLE *handle) {
  ScriptedDriver &driver = Current();
  driver.transcript.push_back("FT_GetDeviceInfoDetail(" + std::to_string(index) + ")");
  // Fill every output to its full published size, so a buffer that is too small shows under ASan.
  *flags = *type = *id = *locId = 0xFFFFFFFF;
  FillSerial(driver, index, serialNumber);
  // Filled to its full size, like the other outputs, so a buffer that is too small would show.
  std::memset(description, 'D', D2XX_DESCRIPTION_SIZE - 1);
  static_cast<char *>(description)[D2XX_DESCRIPTION_SIZE - 1] = '\0';
  *handle = nullptr;
  return FT_OK;
}

FT_STATUS Open(int deviceNumber, FT_HANDLE *handle) {
  ScriptedDriver &driver = Current();
  driver.transcript.push_back("FT_Open(" + std::to_string(deviceNumber) + ")");
  // An index outside the list is refused before openResult is looked at. On any refusal the handle
  // is left unchanged.
  if (deviceNumber < 0 || static_cast<DWORD>(deviceNumber) >= ListedCount(driver)) {
    return FT_DEVICE_NOT_FOUND;
  }
  if (driver.openResult != FT_OK) return driver.openResult;
  *handle = ScriptedDriver::OpenedHandle();
  return FT_OK;
}

FT_STATUS SetBaudRate(FT_HANDLE handle, DWORD baudRate) {
  ScriptedDriver &driver = Current();
  driver.transcript.push_back("FT_SetBaudRate(" + HandleText(handle) + ", " +
                              std::to_string(baudRate) + ")");
  // baudRateResult is scripted only for the opened handle. Any other handle gets
  // FT_INVALID_HANDLE.
  return Usable(handle) ? driver.baudRateResult : FT_STATUS{FT_INVALID_HANDLE};
}

FT_STATUS SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) {
  Current().transcript.push_back("FT_SetTimeouts(" + HandleText(handle) + ", " +
                                 std::to_string(readTimeout) + ", " + std::to_string(writeTimeout) +
                                 ")");
  return Usable(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS SetLatencyTimer(FT_HANDLE handle, unsigned char latency) {
  Current().transcript.push_back("FT_SetLatencyTimer(" + HandleText(handle) + ", " +
                                 std::to_string(latency) + ")");
  return Usable(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS Write(FT_HANDLE handle, void *buffer, DWORD count, DWORD *written) {
  ScriptedDriver &driver = Current();
  const auto start = ScriptedDriver::Clock::now();
  driver.transcript.push_back("FT_Write(" + HandleText(handle) + ", " +
                              Hex({static_cast<std::uint8_t *>(buffer), count}) + ")");
  FT_STATUS result = Usable(handle) ? FT_OK : FT_INVALID_HANDLE;
  // A scripted result is consumed only by a write to the usable handle, so writes with a bad
  // handle leave the queue as it was.
  if (result == FT_OK && !driver.writeResults.empty()) {
    result = driver.writeResults.front();
    driver.writeResults.pop_front();
  }
  *written = result == FT_OK ? count : 0;
  // Each write's start and end times are recorded, whatever its result.
  driver.writeTimes.push_back({start, ScriptedDriver::Clock::now()});
  return result;
}

FT_STATUS Read(FT_HANDLE handle, void *buffer, DWORD count, DWORD *received) {
  ScriptedDriver &driver = Current();
  driver.transcript.push_back("FT_Read(" + HandleText(handle) + ", " + std::to_string(count) + ")");
  *received = 0;
  if (!Usable(handle)) {
    return FT_INVALID_HANDLE;
  }
  // Only reads on the usable handle are counted, so answers sees 0, 1, 2 and so on, in order.
  const std::size_t n = driver.reads++;
  if (!driver.answers) {
    return FT_OK;
  }
  const std::vector<std::uint8_t> answer = driver.answers(n);
  *received = static_cast<DWORD>(std::min<std::size_t>(answer.size(), count));
  std::copy_n(answer.begin(), *received, static_cast<std::uint8_t *>(buffer));
  return FT_OK;
}

FT_STATUS Close(FT_HANDLE handle) {
  Current().transcript.push_back("FT_Close(" + HandleText(handle) + ")");
  return Usable(handle) ? FT_OK : FT_INVALID_HANDLE;
}

}  // namespace

ScriptedDriver::ScriptedDriver() { current = this; }

ScriptedDriver::~ScriptedDriver() { current = nullptr; }

// The table is static, so the pointer stays valid for the whole program. Its entries follow the
// order of D2xxDriver's fields.
const varnel::D2xxDriver *ScriptedDriver::Table() {
  static const varnel::D2xxDriver table{CreateDeviceInfoList,
                                        GetDeviceInfoDetail,
                                        Open,
                                        SetBaudRate,
                                        SetTimeouts,
                                        SetLatencyTimer,
                                        Write,
                                        Read,
                                        Close};
  return &table;
}

void ScriptedDriver::RecordPause(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration);
  // A whole number of milliseconds is logged in ms, as in "pause 5 ms". Anything else is logged in
  // ns, so 1500 µs becomes "pause 1500000 ns".
  const bool whole = ms == duration;
  Current().transcript.push_back("pause " + std::to_string(whole ? ms.count() : duration.count()) +
                                 (whole ? " ms" : " ns"));
}

// The address of a function-local static is non-null and the same on every call, so it can stand
// for the one opened handle.
FT_HANDLE ScriptedDriver::OpenedHandle() {
  static int device = 0;
  return &device;
}
