/*
 * Builds the example calibration image: every byte is zero except a few 16-bit values stored low
 * byte first at fixed offsets, for instance -350 at offset 638 stored as A2 FE.
 */
#include "example_image.h"

#include <cstddef>

std::array<std::uint8_t, varnel::kCalibrationImageSize> ExampleImage() {
  std::array<std::uint8_t, varnel::kCalibrationImageSize> image{};
  auto put = [&](std::size_t offset, std::int16_t value) {
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  };
  put(86, 500);
  put(152, 1000);
  put(638, -350);
  const std::int16_t sectionValues[] = {-100, -200, -400, -800, -1600};
  const std::size_t sectionStarts[] = {1032, 1476, 1920, 2364, 2808};
  for (std::size_t section = 0; section < 5; ++section) {
    // Entries 0, 5 and 122 of each section, two bytes apart.
    for (std::size_t entry : {0, 5, 122}) {
      put(sectionStarts[section] + 2 * entry, sectionValues[section]);
    }
  }
  return image;
}
