// link_fixture.h - a DeviceLink wired to a ScriptedDriver whose pauses are only recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_link.h"
#include "scripted_driver.h"

/// The driver calls and pauses in the order they happened.
using Transcript = std::vector<std::string>;

class LinkTest : public ::testing::Test {
 protected:
  /// Opens the link and forgets the open sequence, for tests about what comes after.
  void OpenAndClearTranscript() {
    ASSERT_EQ(link.Open(), 0);
    driver.transcript.clear();
  }

  ScriptedDriver driver;
  varnel::DeviceLink link{ScriptedDriver::Table(), &ScriptedDriver::RecordPause};
};
