#include "linked_instrument.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <iostream>
#include <optional>
#include <string>

#include "device_listing.h"
#include "errors.h"
#include "progress_line.h"
#include "text_conversion.h"
#include "tone_text.h"
#include "usb_access.h"

namespace varnel::cli {
namespace {

/// InstrumentLink::ReadCalibration, with the seconds it has taken shown on a terminal as it goes
/// (the read is one call, which tells nothing of its progress).
std::size_t ReadCalibrationShowingTime(InstrumentLink &link) {
  if (!isatty(STDERR_FILENO)) return link.ReadCalibration();
  std::future<std::size_t> read =
      std::async(std::launch::async, [&link] { return link.ReadCalibration(); });
  ProgressLine line(stderr);
  line.Show("Reading the calibration memory (about 5 s)...");
  for (int seconds = 0; read.wait_for(std::chrono::seconds(1)) != std::future_status::ready;) {
    line.Show("Reading the calibration memory (about 5 s): " + std::to_string(++seconds) + " s");
  }
  return read.get();
}

void ReadInstrumentCalibration(InstrumentLink &link) {
  const std::size_t address = ReadCalibrationShowingTime(link);
  if (address != kCalibrationImageSize) {
    throw CommandError("the calibration memory could not be read: the read stopped at address " +
                       std::to_string(address) + " of " + std::to_string(kCalibrationImageSize) +
                       ", where the USB link failed or the instrument's answer was missing or "
                       "short. Nothing was set or saved.");
  }
}

std::optional<std::string> &ChosenSerial() {
  static std::optional<std::string> serial;
  return serial;
}

/// Why device 0 did not open: nothing listed, or a listed device refused.
std::string WhyNotOpened() {
  std::uint32_t count = 0;
  if (ListDevices(count) != 0 || count == 0) {
    return "no instrument found: the USB driver lists no device (is it plugged in?).";
  }
  return "the instrument could not be opened, though the USB driver lists it: another program "
         "(a running 'varnel serve' or Quorvel) may hold it, or you may not open it.\n" +
         UsbAccessHint(ObservedUsbAccess());
}

/// Opens the link (to device 0 as VARNEL_Initialize does, or to the chosen device); throws
/// CommandError when no instrument could be opened.
void OpenInstrument(InstrumentLink &link) {
  RequireDriver();
  if (const std::optional<std::string> &serial = ChosenSerial()) {
    if (!link.OpenToSerial(*serial)) {
      throw CommandError("no instrument with serial number '" + *serial +
                         "' (the driver does not list it); 'varnel devices' lists what it sees.");
    }
  } else {
    link.Open();
  }
  if (!link.HasDevice()) throw CommandError(WhyNotOpened());
}

}  // namespace

void ChooseDevice(std::string serial) { ChosenSerial() = std::move(serial); }

bool DeviceChosen() { return ChosenSerial().has_value(); }

std::string OpenedDeviceSerial() {
  if (ChosenSerial()) return *ChosenSerial();
  RequireDriver();
  return DeviceDetail(0).serial;  // empty when the driver gives no details
}

void RequireDriver() {
  // The library named the driver and the reason when it tried to load it.
  if (!DriverBound()) throw ReportedFailure();
}

ImageBytes PrepareCalibration(InstrumentLink &link, const std::optional<ImageBytes> &saved,
                              bool sendsTones) {
  // Without tones a saved image is all there is to it: no driver is loaded, no link is made.
  if (saved && !sendsTones) return *saved;
  OpenInstrument(link);
  if (saved) {
    link.LoadCalibration(*saved);
  } else {
    ReadInstrumentCalibration(link);
  }
  return link.Image();
}

SetToneResult SetTone(InstrumentLink &link, std::int64_t hz, double dbm,
                      const sweeplib::LevelCorrection &correction) {
  const sweeplib::LevelPrediction prediction =
      sweeplib::PredictLevel(link.Image(), hz, dbm, correction);
  const ToneStep step = link.StepTone(prediction.frequencySteps, prediction.askedDbm);
  if (step.result != 0) {
    throw CommandError("the instrument did not take the tone of " +
                       sweeplib::FormatFrequencyMhz(prediction.SentHz()) + " MHz at " +
                       FormatLevel(dbm) + " dBm: the USB link failed (is it unplugged?).");
  }
  return {prediction, step.frequencySent};
}

}  // namespace varnel::cli
