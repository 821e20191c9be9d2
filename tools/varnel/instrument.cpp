#include "instrument.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include "controller/core/text_conversion.h"
#include "driver_binding.h"
#include "errors.h"
#include "link_access.h"
#include "varnel.h"

namespace varnel::cli {
namespace {

// VARNEL_SetFreqAmplitude pauses 25 ms between its two commands and 5 ms after each write that
// succeeds, so a tone that took less did not fully reach the instrument. Its result says nothing.
constexpr std::chrono::milliseconds kToneTimeWhenSent{35};

bool AllZero(CalibrationImage image) {
  return std::ranges::all_of(image, [](std::uint8_t byte) { return byte == 0; });
}

void ReadInstrumentCalibration() {
  if (isatty(STDERR_FILENO)) std::cerr << "Reading the calibration memory (about 5 s)...\n";
  VARNEL_ReadCalData();
  // An instrument that took the commands but never answered leaves the image as it was.
  if (AllZero(ExportedLink().calibrationImage)) {
    std::cerr << "varnel: warning: the calibration memory read as all zero bytes; every level "
                 "is then set with code 0.\n";
  }
}

/// Opens the link (VARNEL_Initialize); throws CommandError when no instrument could be opened.
void OpenInstrument() {
  RequireDriver();
  VARNEL_Initialize();
  // The library looks at no result of the open; a link without a handle reaches no instrument.
  if (ExportedLink().handle == nullptr) {
    throw CommandError(
        "no instrument found (the driver could not open device 0); "
        "'varnel devices' lists what the driver sees.");
  }
}

}  // namespace

const D2xxDriver& RequireDriver() {
  const D2xxDriver* driver = BoundDriver();
  if (driver == nullptr) {
    throw CommandError("the USB driver " + DriverLibraryPath() + " could not be loaded.");
  }
  return *driver;
}

CalibrationImage PrepareCalibration(const std::optional<ImageBytes>& saved, bool sendsTones) {
  if (sendsTones || !saved) OpenInstrument();
  if (saved) {
    LoadCalibrationImage(*saved);
  } else {
    ReadInstrumentCalibration();
  }
  return ExportedLink().calibrationImage;
}

LevelPrediction SetTone(std::int64_t hz, std::int32_t dbm) {
  const LevelPrediction prediction = PredictLevel(ExportedLink().calibrationImage, hz, dbm);
  const auto start = std::chrono::steady_clock::now();
  VARNEL_SetFreqAmplitude(prediction.hz, prediction.dbm);
  if (std::chrono::steady_clock::now() - start < kToneTimeWhenSent) {
    throw CommandError("the instrument did not take the tone of " +
                       quorvel::FormatFrequencyMhz(hz) + " MHz at " + std::to_string(dbm) +
                       " dBm: the USB link failed (is it unplugged?).");
  }
  return prediction;
}

}  // namespace varnel::cli
