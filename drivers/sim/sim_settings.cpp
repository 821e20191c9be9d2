// sim_settings.cpp - reads the virtual instrument's environment variables.
#include "sim_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "frame_decoder.h"

namespace varnel::sim {
namespace {

constexpr const char *kFaultVariable = "VARNEL_SIM_FAULT";
constexpr const char *kCalibrationVariable = "VARNEL_SIM_CALIBRATION";
constexpr const char *kLogVariable = "VARNEL_SIM_LOG";

// A mode's name, whether "=<number>" follows it, and the largest number it takes.
struct FaultSyntax {
  std::string_view name;
  FaultKind kind;
  bool takesCount;
  std::uint32_t maxCount;
};
constexpr FaultSyntax kFaultModes[] = {
    {"absent", FaultKind::Absent, false, 0},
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
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > maxCount) return std::nullopt;
  return value;
}

std::string Variable(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// "unplug-after=N" followed by the replug option; nullopt for any other mode before it.
std::optional<FaultMode> ParseUnplugWithReplug(std::string_view unplug, std::string_view delayMs) {
  std::optional<FaultMode> mode = ParseFaultMode(unplug);
  const std::optional<std::uint32_t> delay = ParseCount(delayMs, UINT32_MAX);
  if (!mode || mode->kind != FaultKind::UnplugAfter || !delay) return std::nullopt;
  mode->replugAfterMs = *delay;
  return mode;
}

}  // namespace

std::optional<FaultMode> ParseFaultMode(std::string_view text) {
  if (text.empty()) return FaultMode{};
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

FaultMode FaultModeFromEnvironment(bool warn) {
  const std::string text = Variable(kFaultVariable);
  if (std::optional<FaultMode> mode = ParseFaultMode(text)) return *mode;
  if (warn) {
    std::fprintf(
        stderr,
        "varnel_sim: %s=%s is not a fault mode (absent, no-access, unplug-after=N, "
        "unplug-after=N,replug-after-ms=M, no-answer, no-answer-after=N, short-answer=K with "
        "K < 4); running without faults.\n",
        kFaultVariable, text.c_str());
  }
  return FaultMode{};
}

SimSettings SettingsFromEnvironment() {
  SimSettings settings;
  settings.fault = FaultModeFromEnvironment(true);
  if (std::string path = Variable(kCalibrationVariable); !path.empty()) {
    settings.calibration = CalibrationFromFile(path);
  }
  settings.logPath = Variable(kLogVariable);
  return settings;
}

}  // namespace varnel::sim
