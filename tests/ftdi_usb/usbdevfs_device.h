// usbdevfs_device.h - one emulated USB device at the kernel interface through which libusb
// reaches devices on Linux: umockdev hands over every ioctl on its /dev/bus/usb/BBB/DDD node.
// URBs submitted there go to the chip; finished ones go back when libusb reaps them, in the
// order they finished, each to the open file it was submitted on (a program may open the node
// twice, as a listing does while a link holds the device); a discarded URB comes back with
// -ENOENT. Once the device has left the bus,
// URBs in flight come back with -ESHUTDOWN and every other call fails with ENODEV, as the
// kernel's usbdevfs does after an unplug.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "ftdi_chip.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace varnel::ftdi_usb {

class UsbdevfsDevice {
 public:
  /// Serves `chip`; `onGone` runs (in umockdev's worker thread) when the chip leaves the bus by
  /// itself, as an instrument unplugged after some frames does.
  UsbdevfsDevice(FtdiChip &chip, std::function<void()> onGone);
  ~UsbdevfsDevice();
  UsbdevfsDevice(const UsbdevfsDevice &) = delete;
  UsbdevfsDevice &operator=(const UsbdevfsDevice &) = delete;

  /// The umockdev handler to attach to the device node.
  UMockdevIoctlBase *handler() const { return handler_; }

  /// The device leaves the bus.
  void Leave();

 private:
  struct DataUnref {
    void operator()(UMockdevIoctlData *data) const;
  };
  using DataRef = std::unique_ptr<UMockdevIoctlData, DataUnref>;

  /// The URBs of one open file of the node.
  struct OpenFile {
    std::deque<DataRef> inFlight;  // submitted, in order
    std::deque<DataRef> finished;  // ready to reap, in order
    bool lastReapEmpty = false;
  };

  static int OnIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);
  static void OnClosed(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);
  void Handle(UMockdevIoctlClient *client);
  void GetCapabilities(UMockdevIoctlClient *client);
  void Submit(UMockdevIoctlClient *client);
  void Reap(UMockdevIoctlClient *client);
  void Discard(UMockdevIoctlClient *client);
  bool ProgressLocked();
  TransferOutcome CompleteLocked(UMockdevIoctlData &urb);
  void LeaveLocked();

  FtdiChip &chip_;
  std::function<void()> onGone_;
  UMockdevIoctlBase *handler_;
  std::mutex mutex_;
  std::map<UMockdevIoctlClient *, OpenFile> files_;  // umockdev's client is the open file
  bool gone_ = false;
};

}  // namespace varnel::ftdi_usb
