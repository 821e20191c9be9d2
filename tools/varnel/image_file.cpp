#include "image_file.h"

#include <QFile>
#include <QSaveFile>
#include <iostream>

#include "errors.h"

namespace varnel::cli {
namespace {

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

std::optional<ImageBytes> ReadImageOption(const Arguments &arguments) {
  const std::optional<std::string> path = arguments.Value("image");
  if (!path) return std::nullopt;
  return sweeplib::ReadImageFile(*path);
}

void WriteImageFile(const std::string &path, CalibrationImage image) {
  if (path == kStandardOutputName) {
    WriteToStandardOutput(image);
    return;
  }
  WriteWholeFile(path, image);
}

}  // namespace varnel::cli
