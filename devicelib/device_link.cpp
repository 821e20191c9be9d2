#include "device_link.h"

#include <algorithm>

#include "frame.h"
#include "instrument_model.h"

namespace varnel {
namespace {

// Link settings made at every open (baud rate and latency are the instrument model's); what they
// mean is the driver's.
constexpr int kDeviceNumber = 0;
constexpr DWORD kReadTimeoutMs = 5000;
constexpr DWORD kWriteTimeoutMs = 5000;

// Whether the driver lists any device now: FT_OK, FT_DEVICE_NOT_FOUND, or its failed listing.
FT_STATUS AnyDeviceListed(const D2xxDriver &driver) {
  DWORD count = 0;
  const FT_STATUS listed = driver.createDeviceInfoList(&count);
  if (listed != FT_OK) return listed;
  return count > 0 ? FT_OK : FT_DEVICE_NOT_FOUND;
}

// Whether the driver lists a device whose serial number it cannot read: one this user may not open
// shows so, and it may be the instrument looked for.
bool UnreadableDeviceListed(const D2xxDriver &driver) {
  DWORD count = 0;
  if (driver.createDeviceInfoList(&count) != FT_OK) return false;
  for (DWORD index = 0; index < count; ++index) {
    const ListedDevice device = DescribeDevice(driver, index);
    if (device.status != FT_OK || device.serial.empty()) return true;
  }
  return false;
}

}  // namespace

FT_STATUS FindListedDevice(const D2xxDriver &driver, std::string_view serial, DWORD &index) {
  DWORD count = 0;
  const FT_STATUS listed = driver.createDeviceInfoList(&count);
  if (listed != FT_OK) return listed;
  for (index = 0; index < count; ++index) {
    const ListedDevice device = DescribeDevice(driver, index);
    if (device.status == FT_OK && device.serial == serial) return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

ListedDevice DescribeDevice(const D2xxDriver &driver, DWORD index) {
  DWORD flags = 0, type = 0, id = 0, location = 0;
  std::array<char, D2XX_SERIAL_NUMBER_SIZE> serialNumber{};
  std::array<char, D2XX_DESCRIPTION_SIZE> description{};
  FT_HANDLE openHandle = nullptr;
  ListedDevice device;
  device.status = driver.getDeviceInfoDetail(index, &flags, &type, &id, &location,
                                             serialNumber.data(), description.data(), &openHandle);
  if (device.status != FT_OK) return device;
  // The driver ends both texts with a NUL; a field filled to its end is cut there.
  serialNumber.back() = '\0';
  description.back() = '\0';
  device.serial = serialNumber.data();
  device.description = description.data();
  return device;
}

DeviceLink::DeviceLink(const D2xxDriver *driver, PauseFunction pause)
    : driver_(driver), pause_(pause) {}

bool DeviceLink::DriverReachable() const { return driver_ != nullptr && !closed_; }

int DeviceLink::Open() {
  // A link ended by Close stays ended, lost or not.
  if (lost_ && !closed_) return ReopenLost();
  if (isOpen) {
    return 1;
  }
  if (driver_ != nullptr) {
    // The two queries only make the driver enumerate its devices; what they return is not used.
    DWORD deviceCount = 0;
    driver_->createDeviceInfoList(&deviceCount);
    openedSerial_ = DescribeDevice(*driver_, kDeviceNumber).serial;
    OpenIndex(kDeviceNumber);
  }
  isOpen = true;
  return 0;
}

bool DeviceLink::OpenSerial(std::string_view serial) {
  DWORD index = 0;
  if (isOpen || driver_ == nullptr || FindListedDevice(*driver_, serial, index) != FT_OK) {
    return false;
  }
  OpenIndex(index);
  isOpen = true;
  openedSerial_ = serial;
  return true;
}

FT_STATUS DeviceLink::Reopen(std::string_view serial) {
  Release();
  if (driver_ == nullptr) return FT_OTHER_ERROR;
  DWORD index = kDeviceNumber;
  FT_STATUS status =
      serial.empty() ? AnyDeviceListed(*driver_) : FindListedDevice(*driver_, serial, index);
  if (status == FT_OK) status = OpenIndex(index);
  if (status != FT_OK) {
    Release();
    return status;
  }
  isOpen = true;
  openedSerial_ = serial.empty() ? DescribeDevice(*driver_, index).serial : std::string(serial);
  return FT_OK;
}

int DeviceLink::ReopenLost() {
  const std::string serial = openedSerial_;
  FT_STATUS status = Reopen(serial);
  if (status == FT_OK) return 0;
  // Not found by its serial number, yet a device is there that could not be read: not absence.
  if (status == FT_DEVICE_NOT_FOUND && driver_ != nullptr && UnreadableDeviceListed(*driver_)) {
    status = FT_DEVICE_NOT_OPENED;
  }
  // Reopen left the link as never opened; a later open must look for this instrument again, not
  // take whatever device 0 is then.
  lost_ = true;
  openedSerial_ = serial;
  return -static_cast<int>(status);
}

// Every call is made whatever the one before gave: Open looks at no result (an open that found no
// device shows later, in writes that fail); Reopen looks at the first that failed.
FT_STATUS DeviceLink::OpenIndex(DWORD index) {
  const FT_STATUS results[] = {
      driver_->open(static_cast<int>(index), &handle),
      driver_->setBaudRate(handle, InstrumentInUse().link.baudRate),
      driver_->setTimeouts(handle, kReadTimeoutMs, kWriteTimeoutMs),
      driver_->setLatencyTimer(handle, InstrumentInUse().link.latencyTimerMs),
  };
  const auto failed = std::ranges::find_if(results, [](FT_STATUS r) { return r != FT_OK; });
  return failed == std::end(results) ? FT_STATUS{FT_OK} : *failed;
}

int DeviceLink::SendCommand(int n) {
  const auto commandSize = static_cast<std::size_t>(std::clamp(n, 1, int{kMaxCommandSize}));
  std::array<std::uint8_t, kFrameBufferSize> frame{};
  const std::size_t frameSize = EncodeFrame(std::span(commandBuffer).first(commandSize), frame);
  if (!DriverReachable()) {
    sentStepsHeld_ = false;
    return kWriteFailed;
  }
  DWORD written = 0;  // a write the driver reports as done counts as sent, however short
  if (driver_->write(handle, frame.data(), static_cast<DWORD>(frameSize), &written) != FT_OK) {
    // Without a handle no device was ever there to lose.
    if (handle != nullptr) lost_ = true;
    sentStepsHeld_ = false;
    return kWriteFailed;
  }
  pause_(kPauseAfterWrite);
  return 0;
}

std::size_t DeviceLink::ReadReply(std::span<std::uint8_t> destination) {
  if (!DriverReachable()) {
    return 0;
  }
  DWORD received = 0;
  if (driver_->read(handle, destination.data(), static_cast<DWORD>(destination.size()),
                    &received) != FT_OK) {
    return 0;
  }
  return std::min<std::size_t>(received, destination.size());
}

void DeviceLink::Close() {
  if (!isOpen || !DriverReachable()) {
    return;
  }
  driver_->close(handle);
  // The driver has freed the handle: from now on nothing may reach it with that handle.
  closed_ = true;
  sentStepsHeld_ = false;
}

void DeviceLink::Release() {
  if (handle != nullptr && DriverReachable()) driver_->close(handle);
  handle = nullptr;
  isOpen = false;
  closed_ = false;
  lost_ = false;
  openedSerial_.clear();
  sentSteps_.reset();
  sentCode_.reset();
  sentStepsHeld_ = false;
}

}  // namespace varnel
