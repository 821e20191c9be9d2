#include "image_file.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "errors.h"

namespace varnel::cli {
namespace {

[[noreturn]] void Fail(const std::string &action, const std::string &path) {
  throw CommandError("cannot " + action + " " + path + ": " + std::strerror(errno) + ".");
}

void WriteToStandardOutput(CalibrationImage image) {
  std::cout.write(reinterpret_cast<const char *>(image.data()),
                  static_cast<std::streamsize>(image.size()));
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write the image to standard output.");
}

/// The image goes to a file beside `path` that takes its place only once it is whole, so a
/// failed write never leaves a partial image under that name.
void WriteWholeFile(const std::string &path, CalibrationImage image) {
  QSaveFile file(QFile::decodeName(path.c_str()));
  const auto size = static_cast<qint64>(image.size());
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char *>(image.data()), size) != size || !file.commit()) {
    throw CommandError("cannot write " + path + ": " + file.errorString().toStdString() + ".");
  }
}

}  // namespace

ImageBytes ReadImageFile(const std::string &path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw CommandError("cannot read " + path + ": it is a folder, not a calibration image.");
  }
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

std::optional<ImageBytes> ReadImageOption(const Arguments &arguments) {
  const std::optional<std::string> path = arguments.Value("image");
  if (!path) return std::nullopt;
  return ReadImageFile(*path);
}

void WriteImageFile(const std::string &path, CalibrationImage image) {
  if (path == kStandardOutputName) {
    WriteToStandardOutput(image);
    return;
  }
  WriteWholeFile(path, image);
}

}  // namespace varnel::cli
