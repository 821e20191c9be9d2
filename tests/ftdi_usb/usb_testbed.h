// usb_testbed.h - a umockdev testbed with emulated FTDI chips on USB bus 1. Each plugged chip
// gets a sysfs entry (attributes and descriptors as the kernel shows them) and the device node
// /dev/bus/usb/001/DDD, whose ioctls reach the chip: libusb, libftdi1 and our backend run
// unmodified against it. Needs libumockdev-preload.so in the process that opens the device
// (umockdev-wrapper); programs started from the test reach the same chips with that library
// preloaded and UMOCKDEV_DIR set to RootDir().
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftdi_chip.h"
#include "sim_settings.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace varnel::ftdi_usb {

class UsbdevfsDevice;

class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed &) = delete;
  UsbTestbed &operator=(const UsbTestbed &) = delete;

  /// Whether this process runs with libumockdev-preload.so, without which libusb sees the real
  /// bus instead of the testbed. Known only once a testbed exists.
  static bool PreloadActive();

  /// Plugs in a new chip at the next device address (2, 3, ...), with `instrument` behind it.
  /// The chip lives as long as the testbed.
  FtdiChip &Plug(ChipIdentity identity, sim::SimSettings instrument = {});

  /// Takes `chip` off the bus: its sysfs entry and device node go, transfers in flight end, and
  /// every later call on an open handle fails. Also what happens when the instrument unplugs
  /// itself (unplug-after=N).
  void Unplug(FtdiChip &chip);

  /// Plugs an unplugged `chip` in again at the same port, as the kernel shows a device that
  /// returns: a new device address and node, the sysfs entry added with its "add" uevent, the
  /// chip powered on again (FtdiChip::PowerOn). Handles opened before stay dead.
  void Replug(FtdiChip &chip);

  /// The testbed's root folder, for UMOCKDEV_DIR.
  std::string RootDir() const;

 private:
  struct Slot;

  void RemoveFromSysfs(Slot &slot);
  /// Gives `slot` a new device address and node served by a new device of its chip, and adds it
  /// to sysfs with an "add" uevent.
  void AddToBus(Slot &slot);

  UMockdevTestbed *testbed_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int nextAddress_;
};

}  // namespace varnel::ftdi_usb
