// sim_settings.h - what the environment asks of the virtual instrument.
//
//   VARNEL_SIM_CALIBRATION=FILE   calibration memory from FILE (exactly 4096 bytes)
//   VARNEL_SIM_LOG=FILE           append one line per frame received to FILE (see frame_log.h)
//   VARNEL_SIM_FAULT=MODE         one fault mode:
//     absent            no instrument: 0 devices, FT_Open fails with FT_DEVICE_NOT_FOUND
//     no-access         an instrument the user may not open, as the USB stack shows it: listed
//                       without serial number and description, FT_Open fails with
//                       FT_DEVICE_NOT_OPENED
//     unplug-after=N    the first write after N frames fails, and so does every later call on
//                       the handle but FT_Close (FT_IO_ERROR)
//     unplug-after=N,replug-after-ms=M
//                       unplugged as above, and then off the bus: not listed, FT_Open fails with
//                       FT_DEVICE_NOT_FOUND, until M ms after that write; then it is back, with
//                       the same serial number and calibration, to be opened again (handles
//                       opened before the unplug stay dead)
//     no-answer         reads return FT_OK with 0 bytes
//     no-answer-after=N the first N read commands are answered whole, later ones not at all
//     short-answer=K    reads deliver only K (0 to 3) bytes of each answer
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calibration_memory.h"

namespace varnel::sim {

enum class FaultKind { None, Absent, NoAccess, UnplugAfter, NoAnswer, NoAnswerAfter, ShortAnswer };

struct FaultMode {
  FaultKind kind = FaultKind::None;
  std::uint32_t count = 0;  // N of unplug-after and no-answer-after, K of short-answer
  std::optional<std::uint32_t> replugAfterMs{};  // M of unplug-after=N,replug-after-ms=M
};

struct SimSettings {
  FaultMode fault;
  CalibrationMemory calibration = BuiltInCalibration();
  std::string logPath;
};

/// Reads a VARNEL_SIM_FAULT value; nullopt when it is not one of the modes.
std::optional<FaultMode> ParseFaultMode(std::string_view text);

/// The fault mode the environment asks for; an unknown one counts as none, and with `warn` it
/// is named in one line on stderr.
FaultMode FaultModeFromEnvironment(bool warn);

/// Everything the environment asks for, read now (at FT_Open).
SimSettings SettingsFromEnvironment();

}  // namespace varnel::sim
