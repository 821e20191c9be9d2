// The USB ids read from the PRODUCT property of udev's usb_device events, which is how an arrival
// is told to be of the instrument's kind.
#include "usb_arrivals.h"

#include <gtest/gtest.h>

namespace varnel::serve {
namespace {

struct ProductCase {
  const char *product;
  std::optional<UsbIds> ids;
};

const ProductCase kProductCases[] = {
    {"403/6001/600", UsbIds{0x0403, 0x6001}},
    {"1d6b/2/606", UsbIds{0x1d6b, 0x0002}},
    {"403/6001", std::nullopt},
    {"", std::nullopt},
    {"//", std::nullopt},
    {"403/60x1/600", std::nullopt},
    {"10403/6001/600", std::nullopt},
    {"403/6001/600/1", std::nullopt},
    {"-403/6001/600", std::nullopt},
};

TEST(UsbArrivals, TheProductPropertyGivesVendorAndProductOrNothing) {
  for (const ProductCase &c : kProductCases) {
    const std::optional<UsbIds> ids = ProductIds(c.product);
    ASSERT_EQ(ids.has_value(), c.ids.has_value()) << c.product;
    if (!ids) continue;
    EXPECT_EQ(ids->vendorId, c.ids->vendorId) << c.product;
    EXPECT_EQ(ids->productId, c.ids->productId) << c.product;
  }
}

}  // namespace
}  // namespace varnel::serve
