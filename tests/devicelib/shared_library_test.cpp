#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
