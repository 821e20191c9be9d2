// Several virtual instruments in one process (VARNEL_SIM_SERIAL=A,B,C), as one server sees every
// instrument of a PC: each is listed with its own serial number, answers from its own memory,
// logs to its own file and has its own faults; one unplugging leaves the others as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "calibration_memory.h"
#include "frame_log_reader.h"
#include "sim_driver_fixture.h"
#include "sim_settings.h"

namespace {

constexpr const char *kSerials[] = {"A", "B", "C"};
// Reads address 448; its answer tells which memory it came from.
constexpr const char *kRead448 = "45 FF 01 DB DC 01 C0";

// Memory whose every byte is `fill` + its address mod 7: each instrument's reads show whose
// memory answered.
std::vector<std::uint8_t> MarkedImage(std::uint8_t fill) {
  std::vector<std::uint8_t> image(varnel::sim::kCalibrationSize);
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>(fill + k % 7);
  return image;
}

std::string At448(const std::vector<std::uint8_t> &image) {
  return Hex({image.begin() + 448, image.begin() + 452});
}

// The serial numbers the driver lists now, in index order ("" for one listed without it).
std::vector<std::string> ListedSerials(DriverLibrary &driver) {
  DWORD count = 0;
  EXPECT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  std::vector<std::string> serials;
  for (DWORD index = 0; index < count; ++index) {
    DeviceDetail detail;
    EXPECT_EQ(driver.Detail(index, detail), FT_OK) << "index " << index;
    serials.emplace_back(detail.serial);
  }
  DeviceDetail beyond;
  EXPECT_EQ(driver.Detail(count, beyond), FT_DEVICE_NOT_FOUND) << "listed more than counted";
  return serials;
}

// Three instruments A, B, C, with every per-instrument variable unset unless a test sets it.
class SimInstrumentsTest : public SimDriverTest {
 protected:
  SimInstrumentsTest() {
    for (const char *serial : kSerials) {
      for (const char *plain : {"VARNEL_SIM_FAULT_", "VARNEL_SIM_CALIBRATION_"}) {
        held.push_back(std::make_unique<ScopedEnv>((plain + std::string(serial)).c_str(), nullptr));
      }
    }
  }

  FT_HANDLE OpenIndex(int index) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(driver.Open(index, &handle), FT_OK) << "index " << index;
    return handle;
  }
  std::string ReadAt448(FT_HANDLE handle) {
    EXPECT_EQ(Send(handle, kRead448), FT_OK);
    return Receive(handle, 4);
  }
  // Each of A, B, C answers from its own file: the images, in that order.
  std::vector<std::vector<std::uint8_t>> GiveEachItsOwnMemory() {
    std::vector<std::vector<std::uint8_t>> images;
    for (const char *serial : kSerials) {
      images.push_back(MarkedImage(static_cast<std::uint8_t>(0x10 * (images.size() + 1))));
      const std::string path = ScratchPath(std::string("cal.") + serial + ".bin");
      WriteFileBytes(path, images.back());
      held.push_back(std::make_unique<ScopedEnv>(
          (std::string("VARNEL_SIM_CALIBRATION_") + serial).c_str(), path.c_str()));
    }
    return images;
  }

  ScopedEnv three{"VARNEL_SIM_SERIAL", "A,B,C"};
  std::vector<std::unique_ptr<ScopedEnv>> held;
};

TEST_F(SimInstrumentsTest, EachIsListedInOrderWithItsOwnDetails) {
  ASSERT_EQ(ListedSerials(driver), (std::vector<std::string>{"A", "B", "C"}));
  FT_HANDLE b = OpenIndex(1);
  std::vector<DWORD> locations;
  for (DWORD index = 0; index < 3; ++index) {
    SCOPED_TRACE(kSerials[index]);
    DeviceDetail detail;
    ASSERT_EQ(driver.Detail(index, detail), FT_OK);
    EXPECT_STREQ(detail.description, "Varnel virtual signal source");
    EXPECT_EQ(detail.id, 0x04036001u);
    const bool isB = index == 1;
    EXPECT_EQ(detail.flags, isB ? 1u : 0u) << "only the instrument opened shows as open";
    EXPECT_EQ(detail.handle, isB ? b : nullptr);
    locations.push_back(detail.location);
  }
  std::sort(locations.begin(), locations.end());
  EXPECT_EQ(std::unique(locations.begin(), locations.end()), locations.end())
      << "each on a port of its own";
  EXPECT_EQ(driver.Close(b), FT_OK);
  FT_HANDLE none = reinterpret_cast<FT_HANDLE>(0x1);
  EXPECT_EQ(driver.Open(3, &none), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
}

// What cannot be a serial number is left out and named in one line; the rest keep their order.
TEST_F(SimInstrumentsTest, EntriesThatCannotBeSerialNumbersAreNamedAndLeftOut) {
  struct Case {
    const char *variable;
    std::vector<std::string> listed;
    const char *named;  // nullptr: nothing said
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNO,B", {"ABCDEFGHIJKLMNO", "B"}, nullptr},
      {"A,,B", {"A", "B"}, "\"\" empty"},
      {"A,B,", {"A", "B"}, "\"\" empty"},
      {"A,ABCDEFGHIJKLMNOP", {"A"}, "\"ABCDEFGHIJKLMNOP\" longer than 15 bytes"},
      {"A,B,A", {"A", "B"}, "\"A\" listed twice"},
      {"V-1,V_1,W", {"V-1", "W"}, "\"V_1\" listed twice"},
      {",", {"VSIM0001"}, "\"\" empty"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.variable);
    ScopedEnv given("VARNEL_SIM_SERIAL", c.variable);
    EXPECT_EQ(ListedSerials(driver), c.listed);
    // Named whenever the details are asked for, as a single serial number that is too long is.
    CapturedStderr errors;
    DeviceDetail detail;
    ASSERT_EQ(driver.Detail(0, detail), FT_OK);
    const std::string text = errors.Text();
    if (c.named == nullptr) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    EXPECT_NE(text.find(c.variable), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

// The plain variable is every instrument's default; an instrument's own, even empty, replaces it.
TEST_F(SimInstrumentsTest, EachAnswersFromItsOwnCalibrationFile) {
  const std::vector<std::uint8_t> plainImage = MarkedImage(0x80);
  const std::vector<std::uint8_t> imageOfB = MarkedImage(0x20);
  const std::string plainPath = ScratchPath("plain.bin"), pathOfB = ScratchPath("b.bin");
  WriteFileBytes(plainPath, plainImage);
  WriteFileBytes(pathOfB, imageOfB);
  ScopedEnv plain("VARNEL_SIM_CALIBRATION", plainPath.c_str());
  ScopedEnv ofB("VARNEL_SIM_CALIBRATION_B", pathOfB.c_str());
  ScopedEnv ofC("VARNEL_SIM_CALIBRATION_C", "");
  const std::string expected[] = {At448(plainImage), At448(imageOfB), BuiltInAt(448)};
  std::vector<FT_HANDLE> handles;
  for (int index = 0; index < 3; ++index) handles.push_back(OpenIndex(index));
  // Read in another order than opened: answers belong to the instrument, not to the last open.
  for (int index : {2, 0, 1}) EXPECT_EQ(ReadAt448(handles[index]), expected[index]) << index;
  for (FT_HANDLE handle : handles) EXPECT_EQ(driver.Close(handle), FT_OK);
}

TEST_F(SimInstrumentsTest, EachLogsItsFramesToItsOwnFile) {
  const std::string path = ScratchPath("frames.log");
  ScopedEnv logTo("VARNEL_SIM_LOG", path.c_str());
  std::vector<FT_HANDLE> handles;
  for (int index = 0; index < 3; ++index) handles.push_back(OpenIndex(index));
  const char *codes[] = {"41 01 C0", "41 02 C0", "41 03 C0"};
  for (int round = 0; round < 2; ++round) {
    for (int index : {1, 0, 2}) ASSERT_EQ(Send(handles[index], codes[index]), FT_OK);
  }
  for (FT_HANDLE handle : handles) driver.Close(handle);

  EXPECT_FALSE(std::filesystem::exists(path)) << "with several instruments FILE itself is unused";
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(kSerials[index]);
    const std::vector<LoggedFrame> frames =
        ReadFrameLog(varnel::sim::InstrumentLogPath(path, kSerials[index]));
    ASSERT_EQ(frames.size(), 2u);
    for (const LoggedFrame &frame : frames) EXPECT_EQ(frame.bytes, codes[index]);
  }
  EXPECT_EQ(varnel::sim::InstrumentLogPath(path, "B"), path.substr(0, path.size() - 4) + ".B.log");
}

TEST(InstrumentLogPath, PutsTheSerialBeforeTheExtensionOfTheFileName) {
  struct Case {
    const char *path, *serial, *expected;
  };
  const Case cases[] = {
      {"log.txt", "A", "log.A.txt"},
      {"log", "A", "log.A"},
      {"/tmp/run/frames.log", "VS12", "/tmp/run/frames.VS12.log"},
      {"run.d/frames", "B", "run.d/frames.B"},
      {"frames.old.log", "B", "frames.old.B.log"},
      {"frames.log", "V-1/2", "frames.V_1_2.log"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(varnel::sim::InstrumentLogPath(c.path, c.serial), c.expected) << c.path;
  }
}

TEST_F(SimInstrumentsTest, OtherCharactersOfASerialAreUnderscoresInVariableNames) {
  ScopedEnv serials("VARNEL_SIM_SERIAL", "V-1,W.2");
  ScopedEnv ofV("VARNEL_SIM_FAULT_V_1", "no-answer");
  FT_HANDLE v = OpenIndex(0), w = OpenIndex(1);
  EXPECT_EQ(ReadAt448(v), "");
  EXPECT_EQ(ReadAt448(w), BuiltInAt(448));
  driver.Close(v);
  driver.Close(w);
}

// Listed: the serial numbers listed ("" without access); answers: bytes each listed one answers
// a read with, or -1 when it cannot be opened.
TEST_F(SimInstrumentsTest, AnInstrumentsOwnFaultReplacesThePlainOne) {
  struct Case {
    const char *plain, *ofA, *ofB, *ofC;  // nullptr: unset
    std::vector<std::string> listed;
    std::vector<int> answers;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, {"A", "B", "C"}, {4, 4, 4}},
      {"no-answer", nullptr, "", "short-answer=2", {"A", "B", "C"}, {0, 4, 2}},
      {nullptr, "absent", nullptr, nullptr, {"B", "C"}, {4, 4}},
      {"absent", nullptr, "", nullptr, {"B"}, {4}},
      {nullptr, nullptr, "no-access", nullptr, {"A", "", "C"}, {4, -1, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.plain ? c.plain : "-") << " A " << (c.ofA ? c.ofA : "-") << " B "
                 << (c.ofB ? c.ofB : "-") << " C " << (c.ofC ? c.ofC : "-"));
    ScopedEnv plain("VARNEL_SIM_FAULT", c.plain), a("VARNEL_SIM_FAULT_A", c.ofA),
        b("VARNEL_SIM_FAULT_B", c.ofB), cc("VARNEL_SIM_FAULT_C", c.ofC);
    EXPECT_EQ(ListedSerials(driver), c.listed);
    for (std::size_t index = 0; index < c.answers.size(); ++index) {
      SCOPED_TRACE(testing::Message() << "index " << index);
      FT_HANDLE handle = nullptr;
      const FT_STATUS opened = driver.Open(static_cast<int>(index), &handle);
      if (c.answers[index] < 0) {
        EXPECT_EQ(opened, FT_DEVICE_NOT_OPENED);
        continue;
      }
      ASSERT_EQ(opened, FT_OK);
      EXPECT_EQ(ReadAt448(handle), BuiltInAt(448).substr(0, std::max(0, 3 * c.answers[index] - 1)));
      driver.Close(handle);
    }
  }
}

TEST_F(SimInstrumentsTest, AnUnknownFaultOfOneInstrumentIsNamedByItsVariable) {
  ScopedEnv typo("VARNEL_SIM_FAULT_B", "unplug-after=many");
  CapturedStderr errors;
  FT_HANDLE a = OpenIndex(0);
  EXPECT_EQ(errors.Text(), "") << "A's fault is the plain one";
  FT_HANDLE b = OpenIndex(1);
  EXPECT_NE(errors.Text().find("VARNEL_SIM_FAULT_B=unplug-after=many"), std::string::npos)
      << errors.Text();
  EXPECT_EQ(ReadAt448(b), BuiltInAt(448)) << "running without faults";
  driver.Close(a);
  driver.Close(b);
}

// B unplugs after its own first frame and is away for a while; C moves up to index 1 meanwhile.
TEST_F(SimInstrumentsTest, UnplugOfOneLeavesTheOthersWorkingAndItComesBackAsItWas) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kReplug = std::chrono::milliseconds(300);
  ScopedEnv unplugB("VARNEL_SIM_FAULT_B", "unplug-after=1,replug-after-ms=300");
  const std::vector<std::vector<std::uint8_t>> images = GiveEachItsOwnMemory();
  FT_HANDLE a = OpenIndex(0), oldB = OpenIndex(1), c = OpenIndex(2);
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(Send(a, "41 01 C0"), FT_OK);
  ASSERT_EQ(Send(oldB, "41 02 C0"), FT_OK) << "B counts its own frames, not A's";
  const Clock::time_point unplugged = Clock::now();
  ASSERT_EQ(Send(oldB, "41 03 C0"), FT_IO_ERROR);

  EXPECT_EQ(ListedSerials(driver), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(ReadAt448(a), At448(images[0]));
  EXPECT_EQ(ReadAt448(c), At448(images[2]));
  FT_HANDLE atOldIndex = OpenIndex(1);
  EXPECT_EQ(ReadAt448(atOldIndex), At448(images[2])) << "B's old index reaches C now";
  EXPECT_EQ(driver.Close(atOldIndex), FT_OK);
  FT_HANDLE none = nullptr;
  EXPECT_EQ(driver.Open(2, &none), FT_DEVICE_NOT_FOUND);

  std::vector<std::string> listed;
  for (int look = 0; look < 500 && listed.size() < 3; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listed = ListedSerials(driver);
  }
  ASSERT_EQ(listed, (std::vector<std::string>{"A", "B", "C"})) << "B never came back";
  EXPECT_GE(Clock::now() - unplugged, kReplug);
  EXPECT_EQ(Send(oldB, "41 04 C0"), FT_IO_ERROR) << "a handle from before the unplug stays dead";
  FT_HANDLE newB = OpenIndex(1);
  EXPECT_EQ(ReadAt448(newB), At448(images[1])) << "back with its own memory";
  EXPECT_EQ(ReadAt448(a), At448(images[0]));
  EXPECT_EQ(ReadAt448(c), At448(images[2]));
  for (FT_HANDLE handle : {a, oldB, newB, c}) EXPECT_EQ(driver.Close(handle), FT_OK);
}

// An instrument plugged in while a program runs: off the bus until its time has come, the others
// listed and opened as ever meanwhile.
TEST_F(SimInstrumentsTest, OneThatArrivesLaterIsNotListedBeforeItsTime) {
  const std::vector<std::vector<std::uint8_t>> images = GiveEachItsOwnMemory();
  {
    ScopedEnv later("VARNEL_SIM_FAULT_B", "arrive-after-ms=3600000");
    EXPECT_EQ(ListedSerials(driver), (std::vector<std::string>{"A", "C"}));
    FT_HANDLE c = OpenIndex(1);
    EXPECT_EQ(ReadAt448(c), At448(images[2])) << "C answers at B's index meanwhile";
    EXPECT_EQ(driver.Close(c), FT_OK);
  }
  ScopedEnv arrived("VARNEL_SIM_FAULT_B", "arrive-after-ms=0");
  EXPECT_EQ(ListedSerials(driver), (std::vector<std::string>{"A", "B", "C"}));
}

// The server gives each instrument a worker thread: calls on different handles at once must
// each reach their own instrument whole, while another thread lists the bus and opens and closes
// handles on a fourth instrument.
TEST_F(SimInstrumentsTest, ThreadsOnDifferentInstrumentsEachGetTheirOwnAnswers) {
  ScopedEnv four("VARNEL_SIM_SERIAL", "A,B,C,D");
  const std::vector<std::vector<std::uint8_t>> images = GiveEachItsOwnMemory();
  std::vector<FT_HANDLE> handles;
  for (int index = 0; index < 3; ++index) handles.push_back(OpenIndex(index));
  constexpr int kRounds = 300;
  int wrong[3] = {};
  std::vector<std::thread> workers;
  for (int index = 0; index < 3; ++index) {
    workers.emplace_back([&, index] {
      std::vector<std::uint8_t> request = Bytes(kRead448);
      const std::string expected = At448(images[index]);
      for (int round = 0; round < kRounds; ++round) {
        DWORD count = 0;
        std::uint8_t answer[4] = {};
        const FT_STATUS wrote = driver.Write(handles[index], request.data(),
                                             static_cast<DWORD>(request.size()), &count);
        const FT_STATUS read = driver.Read(handles[index], answer, sizeof answer, &count);
        if (wrote != FT_OK || read != FT_OK || count != 4 || Hex(answer) != expected) {
          ++wrong[index];
        }
      }
    });
  }
  int listingFaults = 0;
  for (int round = 0; round < kRounds; ++round) {
    DWORD count = 0;
    DeviceDetail detail;
    FT_HANDLE d = nullptr;
    const bool listed = driver.CreateDeviceInfoList(&count) == FT_OK && count == 4 &&
                        driver.Detail(3, detail) == FT_OK && std::string(detail.serial) == "D";
    const bool opened = driver.Open(3, &d) == FT_OK && driver.Close(d) == FT_OK;
    if (!listed || !opened) ++listingFaults;
  }
  for (std::thread &worker : workers) worker.join();
  for (int index = 0; index < 3; ++index) EXPECT_EQ(wrong[index], 0) << kSerials[index];
  EXPECT_EQ(listingFaults, 0);
  for (FT_HANDLE handle : handles) EXPECT_EQ(driver.Close(handle), FT_OK);
}

// With one serial number the log is FILE itself, as it has always been.
TEST_F(SimDriverTest, OneSerialLogsToTheFileItself) {
  const std::string path = ScratchPath("frames.log");
  ScopedEnv one("VARNEL_SIM_SERIAL", "A");
  ScopedEnv logTo("VARNEL_SIM_LOG", path.c_str());
  FT_HANDLE handle = OpenInstrument();
  ASSERT_EQ(Send(handle, "41 01 C0"), FT_OK);
  driver.Close(handle);
  EXPECT_EQ(ReadFrameLog(path).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(varnel::sim::InstrumentLogPath(path, "A")));
}

}  // namespace
