/*
 * Checks, before any other work, that a path can take a file: the path must not be a folder, and
 * its folder must pass access(W_OK). A bare file name checks the current folder.
 */
#include "output_path.h"

#include <unistd.h>

#include <filesystem>

#include "errors.h"

namespace varnel::cli {

void RequireWritablePath(const std::string &path) {
  const std::filesystem::path file(path);
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) {
    throw CommandError("cannot write " + path + ": it is a folder, not a file.");
  }
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (access(folder.c_str(), W_OK) != 0) {
    throw CommandError("cannot write " + path + ": its folder is missing or not writable.");
  }
}

}  // namespace varnel::cli
