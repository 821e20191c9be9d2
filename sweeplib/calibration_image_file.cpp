/*
 * Reads a saved calibration image, which must be exactly kCalibrationImageSize bytes. A folder is
 * refused before opening. The read takes one byte more than an image, so a longer file is told
 * apart from one of the right size. Every failure is thrown as ImageFileError, naming the file
 * and, for open and read failures, the system's error.
 */
#include "calibration_image_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace sweeplib {
namespace {

using varnel::kCalibrationImageSize;

[[noreturn]] void Fail(const std::string &action, const std::string &path) {
  throw ImageFileError("cannot " + action + " " + path + ": " + std::strerror(errno) + ".");
}

}  // namespace

ImageBytes ReadImageFile(const std::string &path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw ImageFileError("cannot read " + path + ": it is a folder, not a calibration image.");
  }
  // Cleared, so that Fail reports the error of this open or read rather than one left over from an
  // earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("open", path);
  // One byte more than an image, to tell a longer file from one of the right size.
  std::vector<char> bytes(kCalibrationImageSize + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Only bad() counts as a failed read. A short file sets eof and fail, and that case is left to
  // the size check below.
  if (in.bad()) Fail("read", path);
  const auto size = static_cast<std::size_t>(in.gcount());
  // Example: a 100-byte file gives "it holds 100 bytes, not 4096 bytes". A 5000-byte file stops at
  // 4097 bytes read and gives "more than".
  if (size != kCalibrationImageSize) {
    const std::string held =
        size > kCalibrationImageSize ? "more than" : std::to_string(size) + " bytes, not";
    throw ImageFileError(path + " is not a calibration image: it holds " + held + " 4096 bytes.");
  }
  ImageBytes image{};
  std::memcpy(image.data(), bytes.data(), image.size());
  return image;
}

}  // namespace sweeplib
