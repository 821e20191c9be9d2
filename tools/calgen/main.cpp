// varnel_calgen - writes the virtual instrument's calibration memory: 4096 raw bytes, and
// optionally the same bytes as a C++ initialiser for the instrument's built-in copy.
//
//   varnel_calgen <image.bin> [<image.inc>]
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "calibration_model.h"

namespace {

/// Writes `size` bytes to `path`; false after one line on stderr naming the file and the cause.
bool WriteFile(const char *path, const char *data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(data, static_cast<std::streamsize>(size));
  if (out) out.close();
  if (out) return true;
  std::cerr << "varnel_calgen: cannot write " << path << ": " << std::strerror(errno) << ".\n";
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: varnel_calgen <image.bin> [<image.inc>]\n";
    return 2;
  }
  const varnel::calgen::Image image = varnel::calgen::GenerateCalibrationImage();
  if (!WriteFile(argv[1], reinterpret_cast<const char *>(image.data()), image.size())) return 1;
  if (argc == 3) {
    const std::string include = varnel::calgen::RenderAsInclude(image);
    if (!WriteFile(argv[2], include.data(), include.size())) return 1;
  }
  return 0;
}
