// driver_library.h - test helpers: a driver library loaded as libvarnel.so loads it (dlopen, the
// nine functions by name), stderr held for the length of one test, scratch files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d2xx_api.h"

/// What FT_GetDeviceInfoDetail reports about one device.
struct DeviceDetail {
  DWORD flags = 0, type = 0, id = 0, location = 0;
  char serial[D2XX_SERIAL_NUMBER_SIZE] = {};
  char description[D2XX_DESCRIPTION_SIZE] = {};
  FT_HANDLE handle = nullptr;
};

/// A driver shared object and its nine functions; unloaded again at the end of the test, so the
/// next load starts from fresh state.
class DriverLibrary {
 public:
  explicit DriverLibrary(const std::string &path);
  ~DriverLibrary();
  DriverLibrary(const DriverLibrary &) = delete;
  DriverLibrary &operator=(const DriverLibrary &) = delete;

  FT_CreateDeviceInfoList_fn CreateDeviceInfoList = nullptr;
  FT_GetDeviceInfoDetail_fn GetDeviceInfoDetail = nullptr;
  FT_Open_fn Open = nullptr;
  FT_SetBaudRate_fn SetBaudRate = nullptr;
  FT_SetTimeouts_fn SetTimeouts = nullptr;
  FT_SetLatencyTimer_fn SetLatencyTimer = nullptr;
  FT_Write_fn Write = nullptr;
  FT_Read_fn Read = nullptr;
  FT_Close_fn Close = nullptr;

  /// FT_GetDeviceInfoDetail of device `index` into `detail`.
  FT_STATUS Detail(DWORD index, DeviceDetail &detail) const {
    return GetDeviceInfoDetail(index, &detail.flags, &detail.type, &detail.id, &detail.location,
                               detail.serial, detail.description, &detail.handle);
  }

 private:
  void *library_;
};

/// Checks what every driver owes when no instrument is attached: an empty list, no detail for
/// index 0, and an open that fails and leaves the handle null.
void ExpectNoDeviceListedOrOpened(DriverLibrary &driver);

/// Sends everything written to stderr into a file while it lives; Text() returns it so far.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr &) = delete;
  CapturedStderr &operator=(const CapturedStderr &) = delete;
  std::string Text() const;

 private:
  std::string path_;
  int savedFd_;
};

/// A path for a scratch file, unique to the running test.
std::string ScratchPath(const std::string &suffix);
/// The lines of a text file, without their newlines.
std::vector<std::string> ReadLines(const std::string &path);
/// The whole of a file.
std::vector<std::uint8_t> ReadFileBytes(const std::string &path);
/// Writes `bytes` to `path`, replacing it.
void WriteFileBytes(const std::string &path, const std::vector<std::uint8_t> &bytes);
