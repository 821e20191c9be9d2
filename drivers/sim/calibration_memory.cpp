// calibration_memory.cpp - the built-in calibration image and its replacement from a file.
#include "calibration_memory.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace varnel::sim {
namespace {

// Copied once at static initialisation; every caller of BuiltInCalibration and every failed file
// load gets this same array, so a bad file never leaves an instrument without calibration.
const CalibrationMemory kBuiltIn = std::to_array(kGeneratedImage);

// The file's bytes, or nullopt with `why` set to the cause.
std::optional<CalibrationMemory> ReadExactly(const std::string &path, std::string &why) {
  std::error_code error;
  // The error_code overload reports a missing or unreadable path through `error` instead of
  // throwing, so the cause can go into the message.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    why = error.message();
    return std::nullopt;
  }
  // A file of any other size is refused whole rather than truncated or padded to fit.
  if (size != kCalibrationSize) {
    why = "it holds " + std::to_string(size) + " bytes, not " + std::to_string(kCalibrationSize);
    return std::nullopt;
  }
  CalibrationMemory memory;
  std::ifstream in(path, std::ios::binary);
  // Reading exactly memory.size() bytes also fails when the file cannot be opened or shrank after
  // the size check.
  if (!in.read(reinterpret_cast<char *>(memory.data()), memory.size())) {
    why = "it cannot be read";
    return std::nullopt;
  }
  return memory;
}

}  // namespace

const CalibrationMemory &BuiltInCalibration() { return kBuiltIn; }

CalibrationMemory CalibrationFromFile(const std::string &path) {
  std::string why;
  // On any failure the cause only reaches stderr, and the caller still gets a usable image.
  if (std::optional<CalibrationMemory> memory = ReadExactly(path, why)) return *memory;
  std::fprintf(stderr, "varnel_sim: calibration file %s not used (%s); using the built-in image.\n",
               path.c_str(), why.c_str());
  return kBuiltIn;
}

}  // namespace varnel::sim
