// ftdi_device.h - one FTDI USB device reached through libftdi1, and the enumeration of all of
// them, with every libusb/libftdi1 failure turned into a D2XX status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d2xx_api.h"

struct ftdi_context;

namespace varnel::ftdi {

/// What enumeration learns about one attached device.
struct DeviceInfo {
  DWORD type = 0;      // D2XX device type guessed from the product id
  DWORD id = 0;        // vendor id << 16 | product id
  DWORD location = 0;  // USB bus number << 8 | device address
  std::string serial;
  std::string description;
};

/// Lists the attached devices with libftdi1's default vendor/product ids into `devices`.
/// \returns FT_OK (possibly with no devices), FT_OTHER_ERROR when libusb cannot start, or
/// FT_IO_ERROR when the bus cannot be enumerated.
FT_STATUS ListDevices(std::vector<DeviceInfo> &devices);

/// An open device; closing and freeing happen in the destructor.
class FtdiDevice {
 public:
  /// Opens device `index` into `device`: the one `listed` (the last listing) gives at that
  /// index, found again by its bus and address; past the end of `listed`, the `index`-th device
  /// of the enumeration.
  /// \returns FT_OK; FT_DEVICE_NOT_FOUND when there is no such device (a listed one is gone);
  /// FT_DEVICE_NOT_OPENED when it cannot be opened (permissions, claimed by another process);
  /// FT_OTHER_ERROR or FT_IO_ERROR as ListDevices.
  static FT_STATUS Open(int index, const std::vector<DeviceInfo> &listed,
                        std::unique_ptr<FtdiDevice> &device);

  ~FtdiDevice();
  FtdiDevice(const FtdiDevice &) = delete;
  FtdiDevice &operator=(const FtdiDevice &) = delete;

  /// \returns FT_OK, FT_INVALID_BAUD_RATE when the chip cannot do it, or FT_IO_ERROR.
  FT_STATUS SetBaudRate(DWORD baudRate);
  /// \returns FT_OK, FT_INVALID_PARAMETER for latency 0, or FT_IO_ERROR.
  FT_STATUS SetLatencyTimer(unsigned char latency);
  /// Sets the USB transfer timeouts; the read timeout also bounds Read. Always FT_OK.
  FT_STATUS SetTimeouts(DWORD readTimeoutMs, DWORD writeTimeoutMs);
  /// Writes all `count` bytes. \returns FT_OK, or FT_IO_ERROR with *written bytes sent.
  FT_STATUS Write(const std::uint8_t *buffer, DWORD count, DWORD *written);
  /// Reads until `count` bytes arrived or the read timeout passed (FT_OK with fewer bytes).
  /// \returns FT_OK, or FT_IO_ERROR with *received bytes delivered.
  FT_STATUS Read(std::uint8_t *buffer, DWORD count, DWORD *received);

 private:
  struct ContextDeleter {
    void operator()(ftdi_context *context) const;
  };
  using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

  explicit FtdiDevice(ContextPtr context);

  ContextPtr context_;
  int readTimeoutMs_;
};

}  // namespace varnel::ftdi
