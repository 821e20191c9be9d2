// varnel_calgen - writes the virtual instrument's calibration memory: 4096 raw bytes, and
// optionally the same bytes as a C++ initialiser for the instrument's built-in copy.
//
//   varnel_calgen <image.bin> [<image.inc>]
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "calibration_model.h"

namespace {

constexpr std::string_view kUsage =
    "usage: varnel_calgen IMAGE.bin [IMAGE.inc]\n"
    "Writes the virtual instrument's calibration memory, 4096 raw bytes, to IMAGE.bin (for\n"
    "VARNEL_SIM_CALIBRATION or 'varnel ... --image'), and with IMAGE.inc the same bytes as a\n"
    "C++ initialiser. A name that starts with '-' is taken as an option: write ./-name.\n";

/// Writes `size` bytes to `path`; false after one line on stderr naming the file and the cause.
bool WriteFile(const char *path, const char *data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(data, static_cast<std::streamsize>(size));
  if (out) out.close();
  if (out) return true;
  std::cerr << "varnel_calgen: cannot write " << path << ": " << std::strerror(errno) << ".\n";
  return false;
}

/// The exit status when the arguments are no pair of file names, after what it prints; -1 when
/// they are.
int CheckArguments(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (word.starts_with('-')) {
      std::cerr << "varnel_calgen: unknown option " << word << ".\n" << kUsage;
      return 2;
    }
  }
  if (argc < 2 || argc > 3) {
    std::cerr << kUsage;
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (const int status = CheckArguments(argc, argv); status >= 0) return status;
  const varnel::calgen::Image image = varnel::calgen::GenerateCalibrationImage();
  if (!WriteFile(argv[1], reinterpret_cast<const char *>(image.data()), image.size())) return 1;
  if (argc == 3) {
    const std::string include = varnel::calgen::RenderAsInclude(image);
    if (!WriteFile(argv[2], include.data(), include.size())) return 1;
  }
  return 0;
}
