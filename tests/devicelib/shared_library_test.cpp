#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "library_child.h"

namespace {

TEST(SharedLibrary, MissingDriverGivesOneLineAndBehavesAsWithNoDevice) {
  const std::string missing = "/nonexistent/libvarnel_driver.so";
  const ChildOutcome outcome =
      RunWithLibrary({{"VARNEL_D2XX", missing}}, [](const VarnelExports &varnel) {
        if (varnel.initialize() != 0) return 11;
        if (varnel.initialize() != 1) return 12;
        if (varnel.setFrequency(1e9f) != 102 || varnel.setAttenuator(3.0f) != 102) return 14;
        if (varnel.setFreqAmplitude(1e9f, -10.0f) != 102) return 13;  // writes fail
        varnel.readCalData();
        if (varnel.setFreqAmplitude(1e9f, -10.0f) != 102)
          return 15;  // and now the image is missing
        varnel.close();
        varnel.close();
        return 0;
      });
  EXPECT_EQ(outcome.exitCode, 0) << "10: not loaded, 11-12: open results, 13-15: set results";
  EXPECT_EQ(std::count(outcome.errorOutput.begin(), outcome.errorOutput.end(), '\n'), 1)
      << outcome.errorOutput;
  EXPECT_NE(outcome.errorOutput.find(missing), std::string::npos) << outcome.errorOutput;
}

// libvarnel.so binds the driver beside its own file, however the program named it: through a
// link in another folder, or by a name relative to the working folder. The virtual instrument
// stands in for libvarnel_ftdi.so, so that an instrument found proves which driver was bound.
TEST(SharedLibrary, DefaultDriverIsTheOneBesideTheLibrarysRealFile) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/varnel_library_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "lib");
  fs::create_directories(root / "links");
  fs::copy_file(VARNEL_LIBRARY_PATH, root / "lib/libvarnel.so.1");
  fs::copy_file(VARNEL_SIM_PATH, root / "lib/libvarnel_ftdi.so");
  fs::create_symlink(root / "lib/libvarnel.so.1", root / "links/libvarnel.so");
  struct Way {
    const char *name;
    std::string library;
    std::string folder;
  };
  const Way ways[] = {
      {"through a link in another folder", (root / "links/libvarnel.so").string(), ""},
      {"by a name relative to the working folder", "./links/libvarnel.so", root.string()},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    const ChildOutcome outcome = RunWithLibrary(
        {{"VARNEL_D2XX", ""}, {"VARNEL_SIM_LOG", ""}},
        [](const VarnelExports &varnel) { return varnel.initialize(); }, way.library, way.folder);
    EXPECT_EQ(outcome.exitCode, 0) << "1: no instrument, 10: not loaded\n" << outcome.errorOutput;
    EXPECT_EQ(outcome.errorOutput, "");
  }
  fs::remove_all(root);
}

}  // namespace
