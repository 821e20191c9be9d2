// sim_settings.cpp - reads the virtual instruments' environment variables.
#include "sim_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "d2xx_api.h"
#include "frame_decoder.h"

namespace varnel::sim {
namespace {

constexpr const char *kFaultVariable = "VARNEL_SIM_FAULT";
constexpr const char *kCalibrationVariable = "VARNEL_SIM_CALIBRATION";
constexpr const char *kLogVariable = "VARNEL_SIM_LOG";
constexpr const char *kSerialVariable = "VARNEL_SIM_SERIAL";
constexpr std::string_view kBuiltInSerial = "VSIM0001";
constexpr char kSerialSeparator = ',';
// 15 bytes, because the serial field of FT_GetDeviceInfoDetail holds 16 with its NUL.
constexpr std::size_t kLongestSerial = D2XX_SERIAL_NUMBER_SIZE - 1;

// A mode's name, whether "=<number>" follows it, and the largest number it takes.
struct FaultSyntax {
  std::string_view name;
  FaultKind kind;
  bool takesCount;
  std::uint32_t maxCount;
};
// ParseFaultMode tries entries in order by prefix. "no-answer-after=3" also starts with
// "no-answer", but that entry takes no count, so the search moves on to no-answer-after. The
// short-answer limit of kAnswerSize − 1, that is 3, keeps a short answer shorter than the full
// one.
constexpr FaultSyntax kFaultModes[] = {
    {"absent", FaultKind::Absent, false, 0},
    {"arrive-after-ms", FaultKind::ArriveAfter, true, UINT32_MAX},
    {"no-access", FaultKind::NoAccess, false, 0},
    {"unplug-after", FaultKind::UnplugAfter, true, UINT32_MAX},
    {"no-answer", FaultKind::NoAnswer, false, 0},
    {"no-answer-after", FaultKind::NoAnswerAfter, true, UINT32_MAX},
    {"short-answer", FaultKind::ShortAnswer, true, std::uint32_t{kAnswerSize - 1}},
};

// What may follow "unplug-after=N": the instrument comes back that many ms after the unplug.
constexpr std::string_view kReplugOption = ",replug-after-ms=";

std::optional<std::uint32_t> ParseCount(std::string_view text, std::uint32_t maxCount) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no sign or space, the end check refuses trailing text, and values past
  // UINT32_MAX fail as out of range: "12ms" and "4294967296" both give nullopt.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > maxCount) return std::nullopt;
  return value;
}

std::string Variable(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A variable read: its name and its value (empty when unset).
struct VariableRead {
  std::string name;
  std::string value;
};

// <plainName>_<serial> when it is set, even to empty: the instrument's own; else <plainName>.
VariableRead InstrumentVariable(const char *plainName, std::string_view serial) {
  std::string own = std::string(plainName) + '_' + SerialInNames(serial);
  // getenv returns non-null for a variable set to empty, so an instrument's own empty variable
  // overrides the plain one; for the fault, that means no fault.
  if (const char *value = std::getenv(own.c_str())) return {std::move(own), value};
  return {plainName, Variable(plainName)};
}

// VARNEL_SIM_SERIAL without a separator: one instrument, as it has always been read.
std::string SingleSerial(const std::string &serial, bool warn) {
  if (serial.empty()) return std::string(kBuiltInSerial);
  // Exactly 15 bytes is still accepted; anything longer falls back to the built-in serial below.
  if (serial.size() <= kLongestSerial) return serial;
  if (warn) {
    std::fprintf(stderr,
                 "varnel_sim: %s=%s is longer than a serial number may be (%zu bytes); listing "
                 "the instrument as %s.\n",
                 kSerialVariable, serial.c_str(), kLongestSerial, kBuiltInSerial.data());
  }
  return std::string(kBuiltInSerial);
}

// Why `entry` of the list cannot be listed after `listed`; empty when it can. Two serial
// numbers written alike in names would share their variables and log file.
std::string Refusal(std::string_view entry, const std::vector<std::string> &listed) {
  // Reasons are returned as text so that SerialList can list every refused entry in one warning.
  if (entry.empty()) return "empty";
  if (entry.size() > kLongestSerial) {
    return "longer than " + std::to_string(kLongestSerial) + " bytes";
  }
  // Names are compared in their variable-name form: "A-1" and "A.1" both become "A_1", so the
  // later one is refused.
  const std::string name = SerialInNames(entry);
  for (const std::string &serial : listed) {
    if (SerialInNames(serial) == name) return "listed twice";
  }
  return {};
}

std::vector<std::string> SerialList(const std::string &list, bool warn) {
  std::vector<std::string> serials;
  std::string refused;
  // Running while start equals the size gives a trailing separator an empty last entry. "A,,B,"
  // yields A and B, with two empty entries refused.
  for (std::size_t start = 0; start <= list.size();) {
    // find returns npos after the last separator; min clamps it to the end of the list.
    const std::size_t end = std::min(list.find(kSerialSeparator, start), list.size());
    const std::string_view entry = std::string_view(list).substr(start, end - start);
    if (const std::string why = Refusal(entry, serials); !why.empty()) {
      refused += (refused.empty() ? "\"" : ", \"") + std::string(entry) + "\" " + why;
    } else {
      serials.emplace_back(entry);
    }
    start = end + 1;
  }
  // When every entry is refused, the built-in serial is listed, so the bus is never empty.
  if (serials.empty()) serials.emplace_back(kBuiltInSerial);
  if (warn && !refused.empty()) {
    std::string names;
    for (const std::string &serial : serials) names += (names.empty() ? "" : ", ") + serial;
    std::fprintf(stderr, "varnel_sim: %s=%s: left out %s; listing %s.\n", kSerialVariable,
                 list.c_str(), refused.c_str(), names.c_str());
  }
  return serials;
}

// "unplug-after=N" followed by the replug option; nullopt for any other mode before it.
std::optional<FaultMode> ParseUnplugWithReplug(std::string_view unplug, std::string_view delayMs) {
  // Both halves must parse and the mode must be unplug-after. "unplug-after=5,replug-after-ms=200"
  // gives count 5 and replug 200, while "no-answer,replug-after-ms=200" gives nullopt.
  std::optional<FaultMode> mode = ParseFaultMode(unplug);
  const std::optional<std::uint32_t> delay = ParseCount(delayMs, UINT32_MAX);
  if (!mode || mode->kind != FaultKind::UnplugAfter || !delay) return std::nullopt;
  mode->replugAfterMs = *delay;
  return mode;
}

}  // namespace

std::optional<FaultMode> ParseFaultMode(std::string_view text) {
  // An empty value means the default FaultMode, the same value returned when the text is not a
  // mode.
  if (text.empty()) return FaultMode{};
  // This option is checked before the table, because the count parse of "unplug-after" would
  // refuse the trailing option text.
  if (const std::size_t option = text.find(kReplugOption); option != std::string_view::npos) {
    return ParseUnplugWithReplug(text.substr(0, option),
                                 text.substr(option + kReplugOption.size()));
  }
  for (const FaultSyntax &mode : kFaultModes) {
    if (!text.starts_with(mode.name)) continue;
    std::string_view rest = text.substr(mode.name.size());
    if (!mode.takesCount) {
      if (rest.empty()) return FaultMode{mode.kind, 0};
      continue;
    }
    if (!rest.starts_with('=')) continue;
    if (std::optional<std::uint32_t> count = ParseCount(rest.substr(1), mode.maxCount)) {
      return FaultMode{mode.kind, *count};
    }
  }
  return std::nullopt;
}

std::vector<std::string> SerialsFromEnvironment(bool warn) {
  const std::string value = Variable(kSerialVariable);
  // Without a separator the single-serial rules apply: an overlong value is replaced by the
  // built-in serial instead of being dropped.
  if (value.find(kSerialSeparator) == std::string::npos) return {SingleSerial(value, warn)};
  return SerialList(value, warn);
}

std::string SerialInNames(std::string_view serial) {
  std::string name(serial);
  for (char &c : name) {
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // Each byte is replaced separately, so a multi-byte UTF-8 character becomes several
    // underscores.
    if (!letterOrDigit) c = '_';
  }
  return name;
}

std::string InstrumentLogPath(const std::string &path, std::string_view serial) {
  std::filesystem::path file(path);
  const std::string name =
      file.stem().string() + '.' + SerialInNames(serial) + file.extension().string();
  return file.replace_filename(name).string();
}

FaultMode FaultModeFromEnvironment(std::string_view serial, bool warn) {
  const VariableRead fault = InstrumentVariable(kFaultVariable, serial);
  if (std::optional<FaultMode> mode = ParseFaultMode(fault.value)) return *mode;
  // Warnings are only wanted from the open path; listing the bus reads the same variable silently.
  if (warn) {
    std::fprintf(
        stderr,
        "varnel_sim: %s=%s is not a fault mode (absent, arrive-after-ms=M, no-access, "
        "unplug-after=N, "
        "unplug-after=N,replug-after-ms=M, no-answer, no-answer-after=N, short-answer=K with "
        "K < 4); running without faults.\n",
        fault.name.c_str(), fault.value.c_str());
  }
  return FaultMode{};
}

SimSettings SettingsFromEnvironment(std::string_view serial) {
  SimSettings settings;
  settings.fault = FaultModeFromEnvironment(serial, true);
  // An empty or unset calibration variable keeps whatever calibration SimSettings starts with.
  if (VariableRead file = InstrumentVariable(kCalibrationVariable, serial); !file.value.empty()) {
    settings.calibration = CalibrationFromFile(file.value);
  }
  // The log variable is read only in its plain form, with no per-instrument variant.
  settings.logPath = Variable(kLogVariable);
  // One instrument keeps the file itself, as it always has.
  if (!settings.logPath.empty() && SerialsFromEnvironment(false).size() > 1) {
    settings.logPath = InstrumentLogPath(settings.logPath, serial);
  }
  return settings;
}

}  // namespace varnel::sim
