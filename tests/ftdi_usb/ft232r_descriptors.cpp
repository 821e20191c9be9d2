// ft232r_descriptors.cpp - the descriptor bytes, laid out as the USB 2.0 standard orders their
// fields (multi-byte fields little-endian).
#include "ft232r_descriptors.h"

#include <array>

namespace varnel::ftdi_usb {
namespace {

constexpr std::uint8_t kStringType = 0x03;
constexpr std::uint16_t kLanguageUsEnglish = 0x0409;
constexpr char kManufacturer[] = "FTDI";

constexpr std::uint8_t Low(std::uint16_t value) { return value & 0xFF; }
constexpr std::uint8_t High(std::uint16_t value) { return value >> 8; }

constexpr std::array<std::uint8_t, 18> kDevice = {
    18,
    0x01,  // bLength, DEVICE
    0x00,
    0x02,  // bcdUSB 2.00
    0x00,
    0x00,
    0x00,  // class, subclass, protocol: per interface
    8,     // bMaxPacketSize0
    Low(kVendorId),
    High(kVendorId),  // idVendor
    Low(kProductId),
    High(kProductId),  // idProduct
    Low(kDeviceRelease),
    High(kDeviceRelease),  // bcdDevice
    1,
    2,
    3,  // iManufacturer, iProduct, iSerialNumber
    1,  // bNumConfigurations
};

constexpr std::array<std::uint8_t, 32> kConfiguration = {
    9, 0x02, 32, 0x00, 1, 1, 0, 0xA0, 45,   // CONFIGURATION: 32 bytes, 1 interface, value 1,
                                            // bus powered with remote wake-up, 90 mA
    9, 0x04, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2,  // INTERFACE 0: 2 endpoints, vendor class, string 2
    7, 0x05, kBulkInEndpoint, 0x02, kMaxPacketSize, 0x00, 0,   // ENDPOINT bulk IN 64 bytes
    7, 0x05, kBulkOutEndpoint, 0x02, kMaxPacketSize, 0x00, 0,  // ENDPOINT bulk OUT 64 bytes
};

// ASCII text as a string descriptor: UTF-16LE after the two header bytes.
std::vector<std::uint8_t> TextDescriptor(const std::string &text) {
  std::vector<std::uint8_t> descriptor{0, kStringType};
  for (char c : text) {
    descriptor.push_back(static_cast<std::uint8_t>(c));
    descriptor.push_back(0);
  }
  descriptor[0] = static_cast<std::uint8_t>(descriptor.size());
  return descriptor;
}

}  // namespace

std::vector<std::uint8_t> DeviceDescriptor() { return {kDevice.begin(), kDevice.end()}; }

std::vector<std::uint8_t> ConfigurationDescriptor() {
  return {kConfiguration.begin(), kConfiguration.end()};
}

std::vector<std::uint8_t> StringDescriptor(std::uint8_t index, const ChipIdentity &identity) {
  switch (index) {
    case 0:
      return {4, kStringType, Low(kLanguageUsEnglish), High(kLanguageUsEnglish)};
    case 1:
      return TextDescriptor(kManufacturer);
    case 2:
      return TextDescriptor(identity.description);
    case 3:
      return TextDescriptor(identity.serial);
    default:
      return {};
  }
}

}  // namespace varnel::ftdi_usb
