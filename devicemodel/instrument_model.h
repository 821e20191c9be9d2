// instrument_model.h - what the instrument is, as every layer needs to know it: who makes it and
// what it is called (the remote *IDN? answer), how the USB link reaches it, the size of its
// frequency step, the top of its band, the tone it starts from and its calibration layout.
//
// One row per instrument model. A second model is a second row of kInstrumentModels (and its
// calibration layout); InstrumentInUse() is where the program then chooses between them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "calibration_layout.h"

namespace varnel {

/// The USB ids the instrument's chip answers with.
struct UsbIds {
  std::uint16_t vendorId;
  std::uint16_t productId;
};

/// The link settings made at every open; what they mean is the driver's.
struct LinkSettings {
  std::uint32_t baudRate;
  std::uint8_t latencyTimerMs;
};

/// A tone as the window's single-tone fields give it: whole Hz and whole dBm.
struct ModelTone {
  std::int64_t hz;
  std::int32_t dbm;
};

struct InstrumentModel {
  std::string_view maker;
  std::string_view model;
  UsbIds usb;
  LinkSettings link;
  std::int64_t hzPerStep;  // the set-frequency command counts in steps of this many Hz
  std::int64_t bandTopHz;  // frequencies from 0 Hz up to, not including, this one are covered
  ModelTone defaultTone;   // the tone before the first one asked for, and after a reset
  const CalibrationLayout &calibration;
};

inline constexpr std::array<InstrumentModel, 1> kInstrumentModels{{
    {
        .maker = "Orvanta",
        .model = "Varnel",
        .usb = {0x0403, 0x6001},
        .link = {25000, 2},
        .hzPerStep = 10,
        .bandTopHz = static_cast<std::int64_t>(kVarnelCalibrationLayout.calibratedTopHz),
        .defaultTone = {500'000'000, -10},
        .calibration = kVarnelCalibrationLayout,
    },
}};

/// The model the program drives; there is one so far.
constexpr const InstrumentModel &InstrumentInUse() { return kInstrumentModels.front(); }

/// The model's step size in Hz, for arithmetic in double.
constexpr double StepHz(const InstrumentModel &model = InstrumentInUse()) {
  return static_cast<double>(model.hzPerStep);
}

/// The default tone's frequency as a count of the model's steps.
constexpr std::uint32_t DefaultToneSteps(const InstrumentModel &model = InstrumentInUse()) {
  return static_cast<std::uint32_t>(model.defaultTone.hz / model.hzPerStep);
}

}  // namespace varnel
