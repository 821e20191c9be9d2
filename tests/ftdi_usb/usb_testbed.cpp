// usb_testbed.cpp - chips plugged into and out of a umockdev testbed.
#include "usb_testbed.h"

#include <umockdev.h>

#include <cstdio>
#include <stdexcept>

#include "usbdevfs_device.h"

namespace varnel::ftdi_usb {
namespace {

constexpr int kFirstAddress = 2;  // address 1 is the root hub's
constexpr char kFullSpeedMbps[] = "12";

// Three decimal digits, as usbfs names buses and devices.
std::string ThreeDigits(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", number);
  return text;
}

// The PRODUCT property of a usb_device uevent: vendor, product and release in hex without leading
// zeros, which a udev monitor tells the chip by.
std::string ProductProperty() {
  char text[32];
  std::snprintf(text, sizeof text, "%x/%x/%x", kVendorId, kProductId, kDeviceRelease);
  return text;
}

std::string Hex(const std::vector<std::uint8_t> &bytes) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

// The device as the kernel shows it in sysfs and udev, in umockdev's record format; libusb reads
// the descriptors from the "descriptors" attribute, the rest from udev and the other attributes.
std::string SysfsRecord(const std::string &devicePath, int address) {
  std::vector<std::uint8_t> descriptors = DeviceDescriptor();
  const std::vector<std::uint8_t> configuration = ConfigurationDescriptor();
  descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
  const std::string number = ThreeDigits(address);
  return "P: " + devicePath +
         "\n"
         "N: bus/usb/001/" +
         number +
         "\n"
         "E: SUBSYSTEM=usb\n"
         "E: DEVTYPE=usb_device\n"
         "E: PRODUCT=" +
         ProductProperty() +
         "\n"
         "E: DRIVER=usb\n"
         "E: BUSNUM=001\n"
         "E: DEVNUM=" +
         number +
         "\n"
         "E: DEVNAME=/dev/bus/usb/001/" +
         number +
         "\n"
         "A: busnum=1\\n\n"
         "A: devnum=" +
         std::to_string(address) +
         "\\n\n"
         "A: speed=" +
         kFullSpeedMbps +
         "\\n\n"
         "A: bConfigurationValue=1\\n\n"
         "H: descriptors=" +
         Hex(descriptors) + "\n";
}

[[noreturn]] void Fail(const std::string &what, GError *error) {
  const std::string message = what + ": " + (error != nullptr ? error->message : "failed");
  g_clear_error(&error);
  throw std::runtime_error(message);
}

}  // namespace

struct UsbTestbed::Slot {
  std::unique_ptr<FtdiChip> chip;
  std::unique_ptr<UsbdevfsDevice> device;                // serves the chip while it is on the bus
  std::vector<std::unique_ptr<UsbdevfsDevice>> retired;  // served it before a replug
  std::string devicePath;                                // the port's, the same on every plug
  std::string sysPath;
  std::vector<std::string> devNodes;  // one per plug, the last the present one
  bool plugged = false;
};

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()), nextAddress_(kFirstAddress) {}

UsbTestbed::~UsbTestbed() {
  for (const std::unique_ptr<Slot> &slot : slots_) {
    for (const std::string &node : slot->devNodes) {
      umockdev_testbed_detach_ioctl(testbed_, node.c_str(), nullptr);
    }
  }
  g_object_unref(testbed_);
  slots_.clear();
}

bool UsbTestbed::PreloadActive() { return umockdev_in_mock_environment(); }

FtdiChip &UsbTestbed::Plug(ChipIdentity identity, sim::SimSettings instrument) {
  std::lock_guard lock(mutex_);
  auto slot = std::make_unique<Slot>();
  Slot &plugged = *slot;
  slot->chip = std::make_unique<FtdiChip>(std::move(identity), std::move(instrument));
  slot->devicePath = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(slots_.size() + 1);
  slot->sysPath = "/sys" + slot->devicePath;
  slots_.push_back(std::move(slot));
  AddToBus(plugged);
  return *plugged.chip;
}

void UsbTestbed::Replug(FtdiChip &chip) {
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<Slot> &slot : slots_) {
    if (slot->chip.get() != &chip || slot->plugged) continue;
    chip.PowerOn();
    AddToBus(*slot);
  }
}

void UsbTestbed::AddToBus(Slot &slot) {
  const int address = nextAddress_++;
  if (slot.device) slot.retired.push_back(std::move(slot.device));
  slot.device = std::make_unique<UsbdevfsDevice>(*slot.chip, [this, &slot] {
    std::lock_guard lock(mutex_);
    RemoveFromSysfs(slot);
  });
  const std::string devNode = "/dev/bus/usb/001/" + ThreeDigits(address);
  slot.devNodes.push_back(devNode);
  // The handler goes first, so that the node answers as soon as libusb can see it.
  GError *error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, devNode.c_str(), slot.device->handler(), &error)) {
    Fail("cannot attach the ioctl handler to " + devNode, error);
  }
  if (!umockdev_testbed_add_from_string(testbed_, SysfsRecord(slot.devicePath, address).c_str(),
                                        &error)) {
    Fail("cannot add " + slot.devicePath, error);
  }
  umockdev_testbed_uevent(testbed_, slot.sysPath.c_str(), "add");
  slot.plugged = true;
}

void UsbTestbed::Unplug(FtdiChip &chip) {
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<Slot> &slot : slots_) {
    if (slot->chip.get() != &chip) continue;
    slot->device->Leave();
    RemoveFromSysfs(*slot);
  }
}

void UsbTestbed::RemoveFromSysfs(Slot &slot) {
  if (!slot.plugged) return;
  slot.plugged = false;
  umockdev_testbed_uevent(testbed_, slot.sysPath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, slot.sysPath.c_str());
}

std::string UsbTestbed::RootDir() const {
  gchar *root = umockdev_testbed_get_root_dir(testbed_);
  std::string path = root;
  g_free(root);
  return path;
}

}  // namespace varnel::ftdi_usb
