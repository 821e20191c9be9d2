// sim_settings.h - what the environment asks of the virtual instruments.
//
//   VARNEL_SIM_SERIAL=SERIAL[,SERIAL...]
//                                 the instruments on the bus and their serial numbers (each at
//                                 most 15 bytes), device indices 0, 1, ... in this order; unset
//                                 or empty: one instrument, VSIM0001. An entry that is empty, too
//                                 long or listed twice is named in one line on stderr and left out
//   VARNEL_SIM_CALIBRATION=FILE   calibration memory from FILE (exactly 4096 bytes)
//   VARNEL_SIM_LOG=FILE           append one line per frame received to FILE (see frame_log.h);
//                                 with several instruments, each to FILE with its serial number
//                                 before the extension (frames.log: frames.A.log; frames: frames.A)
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
//                       opened before the unplug stay dead). The instruments listed after it
//                       move up one index meanwhile, as on a real bus
//     arrive-after-ms=M not on the bus until M ms after the driver was loaded (an instrument
//                       plugged in while a program runs); then as with no fault
//     no-answer         reads return FT_OK with 0 bytes
//     no-answer-after=N the first N read commands are answered whole, later ones not at all
//     short-answer=K    reads deliver only K (0 to 3) bytes of each answer
//   VARNEL_SIM_CALIBRATION_<SERIAL>=FILE, VARNEL_SIM_FAULT_<SERIAL>=MODE
//                                 the same for the instrument SERIAL alone, in place of the plain
//                                 variable, when set (even to empty). In the variable's name, and
//                                 in its log file's, each character of the serial number other
//                                 than an ASCII letter or digit is written '_'; a serial number
//                                 that would share those names with one listed before it is
//                                 left out as listed twice
//
// Faults, unplugs and frame counts are each instrument's own: B unplugging after N frames counts
// B's frames only, and the others work on through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration_memory.h"

namespace varnel::sim {

enum class FaultKind {
  None,
  Absent,
  ArriveAfter,
  NoAccess,
  UnplugAfter,
  NoAnswer,
  NoAnswerAfter,
  ShortAnswer
};

struct FaultMode {
  FaultKind kind = FaultKind::None;
  // N of unplug-after and no-answer-after, K of short-answer, M of arrive-after-ms
  std::uint32_t count = 0;
  std::optional<std::uint32_t> replugAfterMs{};  // M of unplug-after=N,replug-after-ms=M
};

struct SimSettings {
  FaultMode fault;
  CalibrationMemory calibration = BuiltInCalibration();
  std::string logPath;
};

/// Reads a VARNEL_SIM_FAULT value; nullopt when it is not one of the modes.
std::optional<FaultMode> ParseFaultMode(std::string_view text);

/// The serial numbers VARNEL_SIM_SERIAL lists, in its order; the built-in one when it lists
/// none that fits. With `warn`, what it lists and cannot be used is named in one line on stderr.
std::vector<std::string> SerialsFromEnvironment(bool warn);

/// `serial` as it is written in variable and file names: letters and digits kept, every other
/// byte '_'.
std::string SerialInNames(std::string_view serial);

/// Where the instrument `serial` logs its frames when `path` is VARNEL_SIM_LOG and several
/// instruments are listed: `path` with the serial inserted before the file name's extension.
std::string InstrumentLogPath(const std::string &path, std::string_view serial);

/// The fault mode the environment asks of the instrument `serial`; an unknown one counts as
/// none, and with `warn` it is named in one line on stderr.
FaultMode FaultModeFromEnvironment(std::string_view serial, bool warn);

/// Everything the environment asks of the instrument `serial`, read now (at FT_Open).
SimSettings SettingsFromEnvironment(std::string_view serial);

}  // namespace varnel::sim
