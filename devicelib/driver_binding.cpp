#include "driver_binding.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>

namespace varnel {
namespace {

constexpr const char *kDriverVariable = "VARNEL_D2XX";
constexpr const char *kDefaultDriver = "libvarnel_ftdi.so";

// Where the default driver may lie, relative to the folder of the object this code is linked
// into, in the order tried: beside it (the build tree), in the private folder beside the
// installed library, and in that folder as an installed program reaches it from bin/. Plain
// texts, since the link that binds the driver is built before other objects of a program.
constexpr const char *kDefaultDriverFolders[] = {".", "varnel",
                                                 "../" VARNEL_INSTALL_LIBDIR "/varnel"};

// The driver's published function names and where each is kept.
constexpr auto kDriverFunctions = std::tuple{
    std::pair{"FT_CreateDeviceInfoList", &D2xxDriver::createDeviceInfoList},
    std::pair{"FT_GetDeviceInfoDetail", &D2xxDriver::getDeviceInfoDetail},
    std::pair{"FT_Open", &D2xxDriver::open},
    std::pair{"FT_SetBaudRate", &D2xxDriver::setBaudRate},
    std::pair{"FT_SetTimeouts", &D2xxDriver::setTimeouts},
    std::pair{"FT_SetLatencyTimer", &D2xxDriver::setLatencyTimer},
    std::pair{"FT_Write", &D2xxDriver::write},
    std::pair{"FT_Read", &D2xxDriver::read},
    std::pair{"FT_Close", &D2xxDriver::close},
};

struct LibraryCloser {
  void operator()(void *library) const { dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

/// Binds one function into its slot. \returns false after reporting it missing.
template <typename Function>
bool Bind(void *library, const std::string &path, const char *name, Function D2xxDriver::*slot,
          D2xxDriver &driver) {
  void *symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "varnel: the D2XX driver %s lacks %s: %s\n", path.c_str(), name,
                 dlerror());
    return false;
  }
  driver.*slot = reinterpret_cast<Function>(symbol);
  return true;
}

// The real file the code at `address` was loaded from, symbolic links resolved; empty when it
// cannot be told. dladdr names a program by its argv[0] ("varnel" when found on the PATH), which
// says nothing about where it lies, so a program (the one object the loader lists without a
// name) is taken from /proc/self/exe instead. A library's name is the one the loader opened it
// by, relative to the working folder at most, and this runs while the library is being loaded.
std::filesystem::path FileOfObjectContaining(const void *address) {
  Dl_info info{};
  link_map *object = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void **>(&object), RTLD_DL_LINKMAP) == 0 ||
      object == nullptr) {
    return {};
  }
  const char *name = object->l_name[0] == '\0' ? "/proc/self/exe" : object->l_name;
  std::error_code error;
  std::filesystem::path file = std::filesystem::canonical(name, error);
  return error ? std::filesystem::path() : file;
}

}  // namespace

std::string DriverLibraryPath() {
  const char *chosen = std::getenv(kDriverVariable);
  if (chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  const std::filesystem::path ownFile =
      FileOfObjectContaining(reinterpret_cast<const void *>(&DriverLibraryPath));
  return ownFile.empty() ? kDefaultDriver : DefaultDriverIn(ownFile.parent_path());
}

std::string DefaultDriverIn(const std::filesystem::path &folder) {
  for (const char *place : kDefaultDriverFolders) {
    std::error_code error;
    const std::filesystem::path candidate = (folder / place / kDefaultDriver).lexically_normal();
    if (std::filesystem::exists(candidate, error)) return candidate.string();
  }
  return (folder / kDefaultDriver).string();
}

std::optional<D2xxDriver> LoadDriver(const std::string &path) {
  dlerror();
  LibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    std::fprintf(stderr, "varnel: cannot load the D2XX driver %s: %s\n", path.c_str(), dlerror());
    return std::nullopt;
  }
  D2xxDriver driver{};
  const bool bound = std::apply(
      [&](const auto &...function) {
        return (Bind(library.get(), path, function.first, function.second, driver) && ...);
      },
      kDriverFunctions);
  if (!bound) {
    return std::nullopt;
  }
  library.release();  // the link may call the driver until the process ends
  return driver;
}

const D2xxDriver *BoundDriver() {
  static const std::optional<D2xxDriver> driver = LoadDriver(DriverLibraryPath());
  return driver ? &*driver : nullptr;
}

}  // namespace varnel
