// listed_device.h - what the USB driver tells of one device it lists.
#pragma once

#include <cstdint>
#include <string>

namespace varnel {

struct ListedDevice {
  std::uint32_t status = 0;  // the driver's result for the details: 0 when it gave them
  std::string serial;        // the serial number, empty without details
  std::string description;   // the product description, empty without details
};

}  // namespace varnel
