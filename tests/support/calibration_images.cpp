/*
 * Builds the tests' calibration image by writing a few entries into an all-zero array.
 */
#include "calibration_images.h"

#include <cstddef>

TestImage ExampleImage() {
  using varnel::EntryOffset;
  using varnel::kLevelBands;
  using varnel::kSectionTables;
  TestImage image{};
  varnel::StoreEntry(image, EntryOffset(kLevelBands[0].levels, 9), 500);
  varnel::StoreEntry(image, EntryOffset(kLevelBands[1].levels, 14), 1000);
  varnel::StoreEntry(image, EntryOffset(kLevelBands[6].levels, 25), -350);
  for (std::size_t section = 0; section < kSectionTables.size(); ++section) {
    for (const std::size_t entry : {0, 5, 122}) {
      // Values are hundredths of a dB, so section 2 stores -(100 << 2) = -400, that is -4.00 dB,
      // at entries 0, 5 and 122.
      varnel::StoreEntry(image, EntryOffset(kSectionTables[section], entry),
                         static_cast<std::int16_t>(-(100 << section)));
    }
  }
  return image;
}
