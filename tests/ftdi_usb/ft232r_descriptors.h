// ft232r_descriptors.h - the USB descriptors of an FT232R-class chip: vendor 0403, product 6001,
// bcdDevice 6.00 (which libftdi1 takes for an R-type chip), full speed, one configuration with
// one vendor-specific interface and two 64-byte bulk endpoints (IN 0x81, OUT 0x02). String
// descriptors 1 to 3 are the maker, the description and the serial number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::ftdi_usb {

inline constexpr std::uint16_t kVendorId = 0x0403;
inline constexpr std::uint16_t kProductId = 0x6001;
inline constexpr std::uint16_t kDeviceRelease = 0x0600;  // bcdDevice 6.00: R type
inline constexpr std::uint8_t kBulkInEndpoint = 0x81;
inline constexpr std::uint8_t kBulkOutEndpoint = 0x02;
inline constexpr std::size_t kMaxPacketSize = 64;

/// What the chip's EEPROM holds about itself.
struct ChipIdentity {
  std::string serial;
  std::string description;
};

/// The 18-byte device descriptor.
std::vector<std::uint8_t> DeviceDescriptor();

/// The configuration descriptor with its interface and endpoint descriptors (32 bytes).
std::vector<std::uint8_t> ConfigurationDescriptor();

/// String descriptor `index` (0: the language list, US English only), or an empty vector when
/// the chip has no such string.
std::vector<std::uint8_t> StringDescriptor(std::uint8_t index, const ChipIdentity &identity);

}  // namespace varnel::ftdi_usb
