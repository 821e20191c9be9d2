// driver_library.cpp - the test helpers of driver_library.h.
#include "driver_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Looks up `name` in the library and stores it as the function-pointer type of `function`; a
// missing symbol throws with its name.
template <class Fn>
void Bind(void *library, const char *name, Fn &function) {
  function = reinterpret_cast<Fn>(dlsym(library, name));
  if (function == nullptr) throw std::runtime_error(std::string("missing ") + name);
}

}  // namespace

// RTLD_NOW resolves all symbols at load time, so a missing dependency fails here. RTLD_LOCAL keeps
// two driver libraries loaded together from binding each other's functions.
DriverLibrary::DriverLibrary(const std::string &path)
    : library_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  // dlerror gives the reason dlopen failed.
  if (library_ == nullptr) throw std::runtime_error(dlerror());
  Bind(library_, "FT_CreateDeviceInfoList", CreateDeviceInfoList);
  Bind(library_, "FT_GetDeviceInfoDetail", GetDeviceInfoDetail);
  Bind(library_, "FT_Open", Open);
  Bind(library_, "FT_SetBaudRate", SetBaudRate);
  Bind(library_, "FT_SetTimeouts", SetTimeouts);
  Bind(library_, "FT_SetLatencyTimer", SetLatencyTimer);
  Bind(library_, "FT_Write", Write);
  Bind(library_, "FT_Read", Read);
  Bind(library_, "FT_Close", Close);
}

// Unloading lets the next DriverLibrary of the same path start from fresh library state.
DriverLibrary::~DriverLibrary() { dlclose(library_); }

// The original stderr descriptor is saved with dup before fd 2 is replaced.
CapturedStderr::CapturedStderr() : path_(ScratchPath("stderr.txt")), savedFd_(dup(2)) {
  // Text already buffered for stderr is flushed to the original stream before the redirect.
  std::fflush(stderr);
  std::FILE *file = std::fopen(path_.c_str(), "w");
  dup2(fileno(file), 2);
  // Closing the FILE is harmless once dup2 has given fd 2 its own reference to the opened file.
  std::fclose(file);
}

// Flushing before dup2 puts the last buffered output into the file, not onto the restored stream;
// the file is then deleted.
CapturedStderr::~CapturedStderr() {
  std::fflush(stderr);
  dup2(savedFd_, 2);
  close(savedFd_);
  std::remove(path_.c_str());
}

std::string CapturedStderr::Text() const {
  // Without this flush, text still held in stdio's buffer would be missing from the file that is
  // read.
  std::fflush(stderr);
  std::ifstream in(path_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name comes from the running test, or "drivers" outside a test. The process id keeps
// concurrent runs apart.
std::string ScratchPath(const std::string &suffix) {
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      test == nullptr ? "drivers" : std::string(test->test_suite_name()) + "." + test->name();
  for (char &c : name) {
    // Parameterized test names contain '/', which would otherwise name a folder.
    if (c == '/') c = '_';
  }
  return testing::TempDir() + "varnel_" + std::to_string(getpid()) + "_" + name + "_" + suffix;
}

std::vector<std::string> ReadLines(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// `count` starts at 99 and `handle` at 0x1, so the test sees that both are overwritten, with 0 and
// null.
void ExpectNoDeviceListedOrOpened(DriverLibrary &driver) {
  DWORD count = 99;
  EXPECT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 0u);
  DeviceDetail detail;
  EXPECT_EQ(driver.Detail(0, detail), FT_DEVICE_NOT_FOUND);
  FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
  EXPECT_EQ(driver.Open(0, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, nullptr);
}
