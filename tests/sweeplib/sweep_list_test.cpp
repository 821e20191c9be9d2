#include "sweep_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "text_conversion.h"

namespace sweeplib {

bool operator==(const SweepEntry &a, const SweepEntry &b) {
  return a.frequency == b.frequency && a.amplitude == b.amplitude;
}

void PrintTo(const SweepEntry &entry, std::ostream *out) {
  *out << "{\"" << entry.frequency << "\", \"" << entry.amplitude << "\"}";
}

namespace {

namespace fs = std::filesystem;

struct NextFieldCase {
  std::string line;
  int64_t position;
  std::optional<std::string> field;
  int64_t positionAfter;
};

const std::vector<NextFieldCase> kNextFieldCases = {
    {"100;-10", 0, "100", 4},
    {"100;-10", 4, "-10", 8},
    {"100;", 0, "100", 4},
    {"100;", 4, "", -1},
    {"100;;-10", 4, "", 5},
    {"100;;-10", 5, "-10", 9},
    {"100", 0, "100", 4},
    {"100", 3, "", -1},
    {"", 0, "", -1},
    {";-10", 0, "", 1},
    {" 100 ; -10 ", 0, " 100 ", 6},
    {"250;-10;note", 4, "-10", 8},
    // Outside the line: an invalid argument, the position left as it was.
    {"100", 4, std::nullopt, 4},
    {"100", -1, std::nullopt, -1},
    {"", 1, std::nullopt, 1},
};

TEST(NextField, SplitsALineAtSemicolons) {
  for (const NextFieldCase &c : kNextFieldCases) {
    int64_t position = c.position;
    EXPECT_EQ(NextField(c.line, position), c.field) << "\"" << c.line << "\" from " << c.position;
    EXPECT_EQ(position, c.positionAfter) << "\"" << c.line << "\" from " << c.position;
  }
}

// Counts this process's open file descriptors, to see that a load closes its file.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class SweepListFile : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = std::string("sweeplib_") +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(::getpid());
    folder_ = fs::temp_directory_path() / name;
    fs::create_directories(folder_);
  }

  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string &name, const std::string &bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Loads and checks that the file was closed again.
  SweepListLoad Load(const std::string &path) {
    const size_t before = OpenDescriptors();
    SweepListLoad load = LoadSweepListFile(path);
    EXPECT_EQ(OpenDescriptors(), before) << "the file of " << path << " was left open";
    return load;
  }

  fs::path folder_;
};

struct LoadCase {
  std::string name;
  std::string bytes;
  SweepListError error;
  SweepList entries;
  int64_t line = 0;
};

const std::string kHeader = "Frequency MHz;Level dBm\n";

const std::vector<LoadCase> kLoadCases = {
    {"example",
     kHeader + "100;-10\n250,5;-20\n1200;-5;first marker\n",
     SweepListError::kNone,
     {{"100", "-10"}, {"250,5", "-20"}, {"1200", "-5"}}},
    {"header only", kHeader, SweepListError::kNoEntry, {}},
    {"empty file", "", SweepListError::kNoEntry, {}},
    {"second line empty", kHeader + "\n100;-10\n", SweepListError::kNoEntry, {}},
    {"empty line in the middle",
     kHeader + "100;-10\n\n200;-20\n",
     SweepListError::kNone,
     {{"100", "-10"}}},
    {"line starting with ;",
     kHeader + "100;-10\n;-20\n300;-5\n",
     SweepListError::kNone,
     {{"100", "-10"}}},
    {"empty amplitude", kHeader + "250;\n", SweepListError::kNone, {{"250", ""}}},
    {"empty field before the amplitude",
     kHeader + "250;;-10\n",
     SweepListError::kNone,
     {{"250", ""}}},
    {"text after the amplitude",
     kHeader + "250;-10;note\n",
     SweepListError::kNone,
     {{"250", "-10"}}},
    {"no separator",
     kHeader + "100;-10\n200;-20\n250\n300;-5\n",
     SweepListError::kMissingSeparator,
     {},
     4},
    {"no separator on the first data line",
     kHeader + "250",
     SweepListError::kMissingSeparator,
     {},
     2},
    {"no separator after the end of the list",
     kHeader + "100;-10\n\n250\n",
     SweepListError::kNone,
     {{"100", "-10"}}},
    {"decimal comma and point",
     kHeader + "250,5;-10,5\n250.5;-10.9\n",
     SweepListError::kNone,
     {{"250,5", "-10,5"}, {"250.5", "-10.9"}}},
    {"spaces kept", kHeader + " 100 ; -10 \n", SweepListError::kNone, {{" 100 ", " -10 "}}},
    {"CR LF",
     "Frequency MHz;Level dBm\r\n100;-10\r\n200;-20\r\n",
     SweepListError::kNone,
     {{"100", "-10"}, {"200", "-20"}}},
    {"CR LF empty line ends the list",
     "H\r\n100;-10\r\n\r\n200;-20\r\n",
     SweepListError::kNone,
     {{"100", "-10"}}},
    {"CR LF second line empty", "H\r\n\r\n100;-10\r\n", SweepListError::kNoEntry, {}},
    {"CR inside a line kept", kHeader + "100;-10\r;x\n", SweepListError::kNone, {{"100", "-10\r"}}},
    {"last line without line end",
     kHeader + "100;-10\n200;-20",
     SweepListError::kNone,
     {{"100", "-10"}, {"200", "-20"}}},
    {"no header loses the first line",
     "100;-10\n200;-20\n",
     SweepListError::kNone,
     {{"200", "-20"}}},
    {"header with data and a byte-order mark",
     "\xEF\xBB\xBF"
     "100;-10\n200;-20\n",
     SweepListError::kNone,
     {{"200", "-20"}}},
    {"Latin-1 bytes kept",
     kHeader + "100\xA0;-10\xB0;\xB5\xE9\n\xE9;1\n",
     SweepListError::kNone,
     {{"100\xA0", "-10\xB0"}, {"\xE9", "1"}}},
    {"NUL ends a line",
     kHeader + "100;-10\n200" + std::string(1, '\0') + ";-20\n",
     SweepListError::kMissingSeparator,
     {},
     3},
};

TEST_F(SweepListFile, LoadsEntriesAsWritten) {
  for (const LoadCase &c : kLoadCases) {
    const SweepListLoad load = Load(Write("list.csv", c.bytes));
    EXPECT_EQ(load.error, c.error) << c.name;
    EXPECT_EQ(load.entries, c.entries) << c.name;
    EXPECT_EQ(load.line, c.line) << c.name;
  }
}

std::string Utf16(const std::string &ascii, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return bytes;
}

TEST_F(SweepListFile, Utf16FileGivesNoEntry) {
  const std::string text = "Frequency MHz;Level dBm\r\n100;-10\r\n250;-20\r\n";
  for (bool bigEndian : {false, true}) {
    const SweepListLoad load = Load(Write("utf16.csv", Utf16(text, bigEndian)));
    EXPECT_EQ(load.error, SweepListError::kNoEntry) << (bigEndian ? "big" : "little") << " endian";
    EXPECT_TRUE(load.entries.empty());
  }
}

// A line may hold kLongestLine bytes, its line end not counted; one byte more refuses the list and
// names the line, wherever it stands, unless it comes after the empty line that ends the list.
TEST_F(SweepListFile, LinesUpTo64KiBAreKeptLongerOnesRefused) {
  const std::string longest(kLongestLine, '7');
  const std::string tooLong(kLongestLine + 1, '7');
  const SweepListLoad kept =
      Load(Write("long.csv", longest + "\r\n1" + longest.substr(2) + ";" + "\r\n100;" +
                                 longest.substr(4) + "\r\n\r\n" + tooLong + "\n"));
  ASSERT_EQ(kept.error, SweepListError::kNone);
  ASSERT_EQ(kept.entries.size(), 2u);
  EXPECT_TRUE(kept.header == longest) << "the 64 KiB header changed";
  EXPECT_EQ(kept.entries[0].frequency.size(), kLongestLine - 1);
  EXPECT_EQ(kept.entries[1].amplitude.size(), kLongestLine - 4);

  const std::vector<std::pair<std::string, int64_t>> refused = {
      {tooLong + "\n100;-10\n", 1},
      {kHeader + "100;-10\n" + tooLong + "\n", 3},  // without a ';' too: its length comes first
      {kHeader + "100;" + tooLong + "\r\n", 2},
      {kHeader + "100;-10\n200;-10;" + tooLong, 3},
      {kHeader + "100;-10" + std::string(1, '\0') + tooLong + "\n", 2},  // bytes after a NUL count
  };
  for (const auto &[bytes, line] : refused) {
    const SweepListLoad load = Load(Write("long.csv", bytes));
    EXPECT_EQ(load.error, SweepListError::kLineTooLong) << "line " << line;
    EXPECT_EQ(load.line, line);
    EXPECT_TRUE(load.entries.empty());
  }
}

TEST_F(SweepListFile, TheHeaderIsKeptAsWritten) {
  EXPECT_EQ(Load(Write("list.csv", "Frequency MHz;Level dBm\r\n100;-10\n")).header,
            "Frequency MHz;Level dBm");
  EXPECT_EQ(Load(Write("list.csv", "100;-10\n200;-20\n")).header, "100;-10");
}

// Lines of many lengths, so that line ends (CR LF split included) fall on every kind of place in
// the blocks the file is read in.
TEST_F(SweepListFile, ReadsEveryLineOfALargeFile) {
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    std::string bytes = "Frequency MHz;Level dBm" + lineEnd;
    SweepList expected;
    for (int i = 0; bytes.size() < (5u << 20); ++i) {
      SweepEntry entry{std::to_string(i) + std::string(i % 37, ','), std::to_string(-(i % 100))};
      bytes += entry.frequency + ";" + entry.amplitude + ";" + std::string(i % 11, 'x') + lineEnd;
      expected.push_back(std::move(entry));
    }
    const SweepListLoad load = Load(Write("large.csv", bytes));
    ASSERT_EQ(load.error, SweepListError::kNone);
    ASSERT_EQ(load.entries.size(), expected.size());
    EXPECT_TRUE(load.entries == expected) << "entries differ with line end " << lineEnd.size();
  }
}

TEST_F(SweepListFile, EntriesConvertAsTheWindowSetsThem) {
  const SweepListLoad load =
      Load(Write("list.csv", kHeader + "250,5;-10,5\n250.5;-10.9\n 100 ;\n"));
  ASSERT_EQ(load.entries.size(), 3u);
  for (const SweepEntry &entry : {load.entries[0], load.entries[1]}) {
    EXPECT_EQ(FrequencyTextToHz(entry.frequency), 250500000) << entry.frequency;
    EXPECT_EQ(AmplitudeTextToDbm(entry.amplitude), -10) << entry.amplitude;
  }
  EXPECT_EQ(FrequencyTextToHz(load.entries[2].frequency), 100000000);
  EXPECT_EQ(AmplitudeTextToDbm(load.entries[2].amplitude), 0);
}

TEST_F(SweepListFile, MissingFileIsNotFound) {
  const std::string path = (folder_ / "missing.csv").string();
  const SweepListLoad load = Load(path);
  EXPECT_EQ(load.error, SweepListError::kNotFound);
  EXPECT_EQ(SweepListLoadMessage(load, path), path + " was not found.");
}

TEST_F(SweepListFile, FolderIsNamedAFolder) {
  const SweepListLoad load = Load(folder_.string());
  EXPECT_EQ(load.error, SweepListError::kIsFolder);
  EXPECT_TRUE(load.entries.empty());
  EXPECT_EQ(SweepListLoadMessage(load, "/tmp/lists"),
            "/tmp/lists is a folder, not a sweep list file.");
}

// A device that never ends and a pipe that no one writes to are refused at once, unread: before,
// /dev/zero was read until memory ran out, and opening a pipe waits for a writer.
TEST_F(SweepListFile, DevicesAndPipesAreRefusedUnread) {
  const std::string fifo = (folder_ / "fifo.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &path : {std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
    const SweepListLoad load = Load(path);
    EXPECT_EQ(load.error, SweepListError::kNotRegularFile) << path;
    EXPECT_EQ(SweepListLoadMessage(load, path),
              path + " is a device, a pipe or a socket, not a sweep list file.");
  }
}

TEST_F(SweepListFile, BadPathsAreIncorrectPaths) {
  const std::string file = Write("list.csv", kHeader + "100;-10\n");
  fs::create_symlink(folder_ / "loop_b", folder_ / "loop_a");
  fs::create_symlink(folder_ / "loop_a", folder_ / "loop_b");
  for (const std::string &path : {file + "/inside.csv", (folder_ / "loop_a").string(),
                                  folder_.string() + "/" + std::string(5000, 'n')}) {
    EXPECT_EQ(Load(path).error, SweepListError::kIncorrectPath) << path;
  }
}

TEST_F(SweepListFile, NoFreeDescriptorIsTooManyOpenFiles) {
  const std::string path = Write("list.csv", kHeader + "100;-10\n");
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit lowered = limit;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const SweepListLoad load = LoadSweepListFile(path);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(load.error, SweepListError::kTooManyOpenFiles);
}

TEST_F(SweepListFile, UnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = Write("locked.csv", kHeader + "100;-10\n");
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(Load(path).error, SweepListError::kAccessDenied);
}

TEST_F(SweepListFile, OutOfMemoryEndsTheLoadAndClosesTheFile) {
  std::string bytes = kHeader;
  // Fields too long for a string's own buffer, so every entry allocates.
  for (int i = 0; i < 1000; ++i) bytes += std::string(40, '1') + ";" + std::string(40, '2') + "\n";
  const std::string path = Write("list.csv", bytes);
  for (size_t allowed : {0, 1, 2, 500}) {
    const size_t before = OpenDescriptors();
    SweepListLoad load;
    bool triggered = false;
    {
      test::AllocationFailure failure(allowed);
      load = LoadSweepListFile(path);
      triggered = failure.Triggered();
    }
    EXPECT_TRUE(triggered) << allowed;
    EXPECT_EQ(load.error, SweepListError::kOutOfMemory) << allowed;
    EXPECT_TRUE(load.entries.empty()) << allowed;
    EXPECT_EQ(OpenDescriptors(), before) << "file left open after " << allowed << " allocations";
    EXPECT_EQ(SweepListLoadMessage(load, path), "Out of memory.");
  }
}

TEST(SweepListOpenError, MapsErrnoToTheCauseShown) {
  const std::vector<std::pair<int, SweepListError>> cases = {
      {ENOENT, SweepListError::kNotFound},
      {ENOTDIR, SweepListError::kIncorrectPath},
      {ENAMETOOLONG, SweepListError::kIncorrectPath},
      {ELOOP, SweepListError::kIncorrectPath},
      {EINVAL, SweepListError::kIncorrectPath},
      {EACCES, SweepListError::kAccessDenied},
      {EPERM, SweepListError::kAccessDenied},
      {EBUSY, SweepListError::kSharingViolation},
      {ETXTBSY, SweepListError::kSharingViolation},
      {EMFILE, SweepListError::kTooManyOpenFiles},
      {ENFILE, SweepListError::kTooManyOpenFiles},
      {EIO, SweepListError::kUnknown},
      {EISDIR, SweepListError::kUnknown},
      {ENOMEM, SweepListError::kUnknown},
      {0, SweepListError::kUnknown},
  };
  for (const auto &[errnoValue, error] : cases) {
    EXPECT_EQ(SweepListOpenError(errnoValue), error) << "errno " << errnoValue;
  }
}

TEST(SweepListLoadMessage, NamesThePathAsChosen) {
  const std::string path = "/home/user/my lists/sweep %2 50%.csv";
  const std::vector<std::pair<SweepListError, std::string>> cases = {
      {SweepListError::kNotFound, path + " was not found."},
      {SweepListError::kIncorrectPath, path + " contains an incorrect path."},
      {SweepListError::kAccessDenied, "Access to " + path + " was denied."},
      {SweepListError::kSharingViolation,
       "Encountered a sharing violation while accessing " + path + "."},
      {SweepListError::kTooManyOpenFiles,
       "Could not open " + path + " because there are too many open files."},
      {SweepListError::kUnknown, "An unknown error occurred while accessing " + path + "."},
      {SweepListError::kIsFolder, path + " is a folder, not a sweep list file."},
      {SweepListError::kNotRegularFile,
       path + " is a device, a pipe or a socket, not a sweep list file."},
      {SweepListError::kLineTooLong, "Line 7 of " + path + " is longer than 65536 bytes."},
      {SweepListError::kMissingSeparator,
       "Line 7 of " + path + " has no ';' between frequency and amplitude."},
      {SweepListError::kOutOfMemory, "Out of memory."},
      {SweepListError::kNoEntry, "Error loading the file"},
      {SweepListError::kNone, ""},
  };
  for (const auto &[error, message] : cases) {
    SweepListLoad load;
    load.error = error;
    load.line = 7;
    EXPECT_EQ(SweepListLoadMessage(load, path), message);
  }
}

}  // namespace
}  // namespace sweeplib
