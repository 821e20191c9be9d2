#include "image_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "errors.h"

namespace varnel::cli {
namespace {

[[noreturn]] void Fail(const std::string& action, const std::string& path) {
  throw CommandError("cannot " + action + " " + path + ": " + std::strerror(errno) + ".");
}

}  // namespace

ImageBytes ReadImageFile(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("open", path);
  // One byte more than an image, to tell a longer file from one of the right size.
  std::vector<char> bytes(kCalibrationImageSize + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) Fail("read", path);
  const auto size = static_cast<std::size_t>(in.gcount());
  if (size != kCalibrationImageSize) {
    const std::string held =
        size > kCalibrationImageSize ? "more than" : std::to_string(size) + " bytes, not";
    throw CommandError(path + " is not a calibration image: it holds " + held + " 4096 bytes.");
  }
  ImageBytes image{};
  std::memcpy(image.data(), bytes.data(), image.size());
  return image;
}

std::optional<ImageBytes> ReadImageOption(const Arguments& arguments) {
  const std::optional<std::string> path = arguments.Value("image");
  if (!path) return std::nullopt;
  return ReadImageFile(*path);
}

void WriteImageFile(const std::string& path, CalibrationImage image) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) Fail("write", path);
}

}  // namespace varnel::cli
