/*
 * Tests how the driver library is found and how a failed load is reported. DriverLibraryPath takes
 * VARNEL_D2XX as given when it is set and not empty. Otherwise it names libvarnel_ftdi.so relative
 * to the folder of the code under test, through DefaultDriverIn. LoadDriver gives no driver on
 * failure and writes a single stderr line naming the path and the reason.
 */
#include "driver_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace {

TEST(DriverPath, VariableNamesTheDriverAsGiven) {
  // An absolute path, a bare file name and a relative path all come back unchanged.
  for (const char *given : {"/opt/d2xx/libftd2xx.so", "libftd2xx.so", "drivers/libsim.so"}) {
    const ScopedEnv variable("VARNEL_D2XX", given);
    EXPECT_EQ(varnel::DriverLibraryPath(), given);
  }
}

TEST(DriverPath, UnsetOrEmptyVariableChoosesTheDriverBesideTheLibrary) {
  // The code under test is linked into this program, so beside the library is beside it.
  const auto programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // ScopedEnv is given null for the unset case and an empty text for the other.
  for (const char *unsetOrEmpty : {static_cast<const char *>(nullptr), ""}) {
    const ScopedEnv variable("VARNEL_D2XX", unsetOrEmpty);
    const std::filesystem::path chosen = varnel::DriverLibraryPath();
    EXPECT_TRUE(chosen.is_absolute()) << chosen;
    EXPECT_EQ(chosen.filename(), "libvarnel_ftdi.so");
    EXPECT_TRUE(std::filesystem::equivalent(chosen.parent_path(), programFolder)) << chosen;
  }
}

// The places tried from a folder, as the build tree and the installed layout lay them out.
TEST(DriverPath, DefaultDriverIsFoundBesideInVarnelOrFromBinInTheLibraryFolder) {
  struct Case {
    const char *layout;
    std::vector<std::string> drivers;  // files made, relative to a fresh root
    std::string from;                  // folder the object lies in
    std::string chosen;
  };
  // The installed layout puts libraries under usr/ followed by the library folder name the build
  // defines.
  const std::string installed = std::string("usr/") + VARNEL_INSTALL_LIBDIR;
  // The places are tried in this order: beside the folder, then in a varnel subfolder, then, from
  // bin, in the varnel folder under the library folder. When both beside and varnel exist, the one
  // beside wins. With none present, the path beside is still returned, so a message can name it.
  const Case cases[] = {
      {"build tree", {"bin/libvarnel_ftdi.so"}, "bin", "bin/libvarnel_ftdi.so"},
      {"installed library",
       {installed + "/varnel/libvarnel_ftdi.so"},
       installed,
       installed + "/varnel/libvarnel_ftdi.so"},
      {"installed program",
       {installed + "/varnel/libvarnel_ftdi.so"},
       "usr/bin",
       installed + "/varnel/libvarnel_ftdi.so"},
      {"beside wins",
       {"lib/libvarnel_ftdi.so", "lib/varnel/libvarnel_ftdi.so"},
       "lib",
       "lib/libvarnel_ftdi.so"},
      {"none: the one beside, for the message", {}, "usr/bin", "usr/bin/libvarnel_ftdi.so"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout);
    // mkdtemp replaces the X's in place, so pattern becomes this case's fresh root.
    char pattern[] = "/tmp/varnel_layout_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / c.from);
    for (const std::string &driver : c.drivers) {
      std::filesystem::create_directories((root / driver).parent_path());
      // Empty files suffice, since the choice depends only on which files exist.
      std::ofstream(root / driver) << "";
    }
    EXPECT_EQ(varnel::DefaultDriverIn(root / c.from), (root / c.chosen).string());
    std::filesystem::remove_all(root);
  }
}

struct LoadFailure {
  const char *name;
  std::string path;
  std::string reason;
};

class DriverLoadFailure : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(DriverLoadFailure, GivesNoDriverAndOneLineNamingLibraryAndReason) {
  const LoadFailure &c = GetParam();
  ::testing::internal::CaptureStderr();
  const std::optional<varnel::D2xxDriver> driver = varnel::LoadDriver(c.path);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(driver.has_value());
  // Exactly one newline, and the next check puts it at the very end.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_EQ(message.back(), '\n');
  EXPECT_NE(message.find(c.path), std::string::npos) << message;
  EXPECT_NE(message.find(c.reason), std::string::npos) << message;
}

// libm.so.6 loads, but it lacks the driver functions, so the message names
// FT_CreateDeviceInfoList.
INSTANTIATE_TEST_SUITE_P(Drivers, DriverLoadFailure,
                         ::testing::Values(LoadFailure{"missing_file", "/nonexistent/libnothing.so",
                                                       "No such file"},
                                           LoadFailure{"library_without_the_functions", "libm.so.6",
                                                       "lacks FT_CreateDeviceInfoList"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
