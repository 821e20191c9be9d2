/*
 * Tests how a sweep list is loaded from a semicolon-separated file. It covers how NextField splits
 * fields and which entries come out of headers, empty lines, line ends and odd bytes. It checks
 * lines longer than the read blocks and a 2 GiB run without line ends, and what error and message
 * each failing path, errno or refused allocation gives. A test class makes one temporary folder
 * per test and process, and it counts /proc/self/fd to check that each load closes its file. Loads
 * whose memory is measured run in a forked child, and the out-of-memory runs refuse allocations
 * through AllocationFailure.
 */
#include "sweep_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "sweep_list_reader.h"
#include "text_conversion.h"

namespace sweeplib {

// EXPECT_EQ on SweepEntry and SweepList needs this equality, which argument-dependent lookup finds
// in sweeplib.
bool operator==(const SweepEntry &a, const SweepEntry &b) {
  return a.frequency == b.frequency && a.amplitude == b.amplitude;
}

// gtest uses this to print an entry as {"frequency", "amplitude"} when an expectation fails.
void PrintTo(const SweepEntry &entry, std::ostream *out) {
  *out << "{\"" << entry.frequency << "\", \"" << entry.amplitude << "\"}";
}

namespace {

namespace fs = std::filesystem;

// position is where NextField starts; positionAfter is where it leaves it, which is -1 once the
// line has no more fields.
struct NextFieldCase {
  std::string line;
  int64_t position;
  std::optional<std::string> field;
  int64_t positionAfter;
};

// A field runs to the next ';' or to the line's end, spaces kept, and the position moves one past
// that end: "100" from 0 gives position 4 on a 3-byte line. A position equal to the length gives
// an empty field and -1; a position beyond the line or negative gives nullopt and stays as it is.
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
    // The optionals are compared, so nullopt and an empty field count as different.
    EXPECT_EQ(NextField(c.line, position), c.field) << "\"" << c.line << "\" from " << c.position;
    EXPECT_EQ(position, c.positionAfter) << "\"" << c.line << "\" from " << c.position;
  }
}

// Counts this process's open file descriptors, to see that a load closes its file.
size_t OpenDescriptors() {
  size_t count = 0;
  // Each entry is one open descriptor; the iterator's own descriptor is counted in every call
  // alike, so two counts compare fairly.
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class SweepListFile : public testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id keep the folders of different tests and of concurrent runs
    // apart.
    const std::string name = std::string("sweeplib_") +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(::getpid());
    folder_ = fs::temp_directory_path() / name;
    fs::create_directories(folder_);
  }

  // This removes the written files, the fifo and the symlink loop with the folder.
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string &name, const std::string &bytes) {
    const fs::path path = folder_ / name;
    // Binary mode lets CR LF, NUL and other bytes reach the file unchanged. The temporary stream
    // closes at the end of the statement, before any load opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Loads and checks that the file was closed again.
  SweepListLoad Load(const std::string &path) {
    const size_t before = OpenDescriptors();
    SweepListLoad load = LoadSweepListFile(path);
    // Counted in this process, so a descriptor left open on any error path shows up as one more.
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

// The first line is always dropped as a header, even when it holds data. An empty line, or one
// starting with ';', ends the list. A line without ';' before that end fails the load with its
// line number and no entries, while one after the end is never looked at. A CR is dropped only
// just before LF, and a NUL ends a line's text.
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

// Every case writes the same file name, so each Write overwrites the last case's bytes.
TEST_F(SweepListFile, LoadsEntriesAsWritten) {
  for (const LoadCase &c : kLoadCases) {
    const SweepListLoad load = Load(Write("list.csv", c.bytes));
    EXPECT_EQ(load.error, c.error) << c.name;
    EXPECT_EQ(load.entries, c.entries) << c.name;
    EXPECT_EQ(load.line, c.line) << c.name;
  }
}

// Starts with a two-byte mark chosen by bigEndian, then pairs each character with a zero byte,
// after it for little endian and before it for big endian.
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
    // In both byte orders the line after the first LF begins with a zero byte, which ends its
    // text, so the first data line is empty.
    EXPECT_EQ(load.error, SweepListError::kNoEntry) << (bigEndian ? "big" : "little") << " endian";
    EXPECT_TRUE(load.entries.empty());
  }
}

// Lines are of any length: a header, fields, comments and lines after the end of the list far
// longer than the blocks the file is read in, with a CR LF that falls across two blocks.
TEST_F(SweepListFile, LinesOfAnyLengthLoad) {
  // Longer than three 64 KiB blocks, the block size the CR case below is laid out against.
  const std::string huge(3 * 64 * 1024 + 7, '7');
  // The header is one huge line. "1"+huge+";" gives that frequency with an empty amplitude, and
  // the next line keeps huge as its amplitude and drops its comment. In "200;-5" a NUL ends the
  // text before the huge bytes. Then "\n\r\n" makes an empty line that ends the list, so the last
  // huge line is never an entry.
  const std::string bytes = huge + "\r\n1" + huge + ";\r\n100;" + huge + ";" + huge + "\r\n200;-5" +
                            std::string(1, '\0') + huge + "\n\r\n" + huge + "\n";
  const SweepListLoad load = Load(Write("long.csv", bytes));
  ASSERT_EQ(load.error, SweepListError::kNone);
  EXPECT_EQ(load.entries, (SweepList{{"1" + huge, ""}, {"100", huge}, {"200", "-5"}}));
  // The CR is the last byte of the first 64 KiB block and the LF the first of the next; together
  // they must still end one line, leaving the data line as the only entry.
  const std::string crAcrossBlocks = std::string(64 * 1024 - 1, 'h') + "\r\n100;-10\r\n";
  EXPECT_EQ(Load(Write("cr.csv", crAcrossBlocks)).entries, (SweepList{{"100", "-10"}}));
}

// kept is the header text the load holds; cut is whether bytes past kHeaderKept were dropped.
struct HeaderCase {
  std::string name;
  std::string line;  // the header line as the file holds it, line end included
  std::string kept;
  bool cut;
};

// The header's text is kept up to kHeaderKept bytes, for the tool's look at it; the rest is read
// past without being kept.
TEST_F(SweepListFile, TheHeaderIsKeptAsWrittenUpToItsLimit) {
  // Exactly kHeaderKept bytes: kept whole and not marked as cut.
  const std::string full(kHeaderKept, 'h');
  const std::vector<HeaderCase> cases = {
      {"a usual header", "Frequency MHz;Level dBm\r\n", "Frequency MHz;Level dBm", false},
      {"data", "100;-10\n", "100;-10", false},
      {"ends at a NUL", std::string("H;x\0;y\n", 7), "H;x", false},
      {"exactly the limit", full + "\r\n", full, false},
      {"one byte more", full + "h\n", full, true},
      {"a CR that is not a line end is text", full + "\r\r\n", full, true},
      {"separators count", std::string(kHeaderKept + 5, ';') + "\n", std::string(kHeaderKept, ';'),
       true},
      {"far longer", std::string(1 << 20, 'x') + ";\n", std::string(kHeaderKept, 'x'), true},
  };
  for (const HeaderCase &c : cases) {
    // One fixed data line follows every header, so the header never changes the entries.
    const SweepListLoad load = Load(Write("list.csv", c.line + "100;-10\n"));
    ASSERT_EQ(load.error, SweepListError::kNone) << c.name;
    EXPECT_TRUE(load.header == c.kept) << c.name;
    EXPECT_EQ(load.headerCut, c.cut) << c.name;
    EXPECT_EQ(load.entries, (SweepList{{"100", "-10"}})) << c.name;
  }
}

// Lines of many lengths, so that line ends (CR LF split included) fall on every kind of place in
// the blocks the file is read in.
TEST_F(SweepListFile, ReadsEveryLineOfALargeFile) {
  // Each line end builds a file of at least 5 MiB.
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    std::string bytes = "Frequency MHz;Level dBm" + lineEnd;
    SweepList expected;
    for (int i = 0; bytes.size() < (5u << 20); ++i) {
      // The frequency gets i % 37 commas and the comment i % 11 x's, so line lengths vary and line
      // ends land at many offsets within the blocks.
      SweepEntry entry{std::to_string(i) + std::string(i % 37, ','), std::to_string(-(i % 100))};
      bytes += entry.frequency + ";" + entry.amplitude + ";" + std::string(i % 11, 'x') + lineEnd;
      expected.push_back(std::move(entry));
    }
    const SweepListLoad load = Load(Write("large.csv", bytes));
    ASSERT_EQ(load.error, SweepListError::kNone);
    ASSERT_EQ(load.entries.size(), expected.size());
    // EXPECT_TRUE prints only the message on failure, not both lists of many thousands of entries.
    EXPECT_TRUE(load.entries == expected) << "entries differ with line end " << lineEnd.size();
  }
}

// What a load did in a child process of its own: its result, and the most memory the child held.
struct ChildLoad {
  SweepListError error = SweepListError::kUnknown;
  size_t entries = 0;
  // ru_maxrss, in KiB on Linux.
  long peakKiB = 0;  // resident at most, the test process's own pages that the child kept included
};

// Forks so that the peak resident size belongs to this one load. The child sends its error and
// entry count as two int64_t through a pipe, and the parent reads them, then reaps the child with
// wait4 to get its rusage. A failed pipe, fork, write, read or wait gives a default ChildLoad,
// with kUnknown.
ChildLoad LoadInChild(const std::string &path) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const SweepListLoad load = LoadSweepListFile(path);
    const int64_t result[2] = {static_cast<int64_t>(load.error),
                               static_cast<int64_t>(load.entries.size())};
    // _exit then ends the child without running the test program's exit handlers or flushing the
    // streams it inherited; status 1 marks a short write.
    const bool written = ::write(pipeFds[1], result, sizeof result) == sizeof result;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeFds[1]);
  int64_t result[2] = {static_cast<int64_t>(SweepListError::kUnknown), 0};
  // The parent closed its write end first, so if the child dies before writing, this read returns
  // 0 instead of waiting.
  const bool read = ::read(pipeFds[0], result, sizeof result) == sizeof result;
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !read) return {};
  return {static_cast<SweepListError>(result[0]), static_cast<size_t>(result[1]), usage.ru_maxrss};
}

// The file holds before, then kHole zero bytes that are never written, then after.
struct SparseCase {
  std::string name;
  std::string before;  // the bytes before the hole
  std::string after;   // the bytes after it
  size_t entries;
};

// A 2 GiB run of bytes that holds no line end (a hole of a sparse file, which reads as NUL bytes:
// the text of its line ends at the first of them) in the header, in a comment and after the end
// of the list: the list loads, in memory of the size of its entries, not of the file.
TEST_F(SweepListFile, AHugeRunWithoutLineEndsLoadsInBoundedMemory) {
  constexpr off_t kHole = off_t{2} << 30;
  // 64 MiB, against a 2 GiB run.
  constexpr long kBoundKiB = 64 * 1024;  // far below the file, far above a few entries
  const std::vector<SparseCase> cases = {
      {"the header", "Frequency MHz;Level dBm", "\n100;-10\n200;-20\n", 2},
      {"a comment", "H\n100;-10;", "\n200;-20\n", 2},
      {"after the end of the list", "H\n100;-10\n\n", "x\n", 1},
  };
  // The baseline: the child starts with the test process's pages, so only growth above this small
  // load counts.
  const ChildLoad small = LoadInChild(Write("small.csv", "H\n100;-10\n"));
  ASSERT_EQ(small.error, SweepListError::kNone);
  for (const SparseCase &c : cases) {
    const std::string path = (folder_ / "sparse.csv").string();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.before;
      // Seeking past the end and writing there leaves a hole that reads as zero bytes and takes no
      // disk space where the filesystem supports sparse files.
      out.seekp(static_cast<std::streamoff>(c.before.size() + kHole));
      out << c.after;
    }
    // Read as a file, it really is over 2 GiB, though little of it is stored.
    ASSERT_GT(fs::file_size(path), static_cast<uintmax_t>(kHole)) << c.name;
    const ChildLoad load = LoadInChild(path);
    EXPECT_EQ(load.error, SweepListError::kNone) << c.name;
    EXPECT_EQ(load.entries, c.entries) << c.name;
    // Holding the run would take about 2 GiB; the load must stay within 64 MiB of the small file's
    // peak.
    EXPECT_LT(load.peakKiB - small.peakKiB, kBoundKiB)
        << c.name << ": " << load.peakKiB << " KiB at most against " << small.peakKiB;
    fs::remove(path);
  }
}

// "250,5" and "250.5" both give 250500000 Hz, and "-10,5" and "-10.9" both give -10 dBm. " 100 "
// reads as 100 MHz despite its spaces, and an empty amplitude as 0 dBm.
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
  // The message names the path it is given, not the one that was loaded.
  EXPECT_EQ(SweepListLoadMessage(load, "/tmp/lists"),
            "/tmp/lists is a folder, not a sweep list file.");
}

// A device that never ends and a pipe that no one writes to are refused at once, unread: before,
// /dev/zero was read until memory ran out, and opening a pipe waits for a writer.
TEST_F(SweepListFile, DevicesAndPipesAreRefusedUnread) {
  const std::string fifo = (folder_ / "fifo.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/null ends at once, yet it is refused too: a device is refused for its kind, not for what
  // it holds.
  for (const std::string &path : {std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
    const SweepListLoad load = Load(path);
    EXPECT_EQ(load.error, SweepListError::kNotRegularFile) << path;
    EXPECT_EQ(SweepListLoadMessage(load, path),
              path + " is a device, a pipe or a socket, not a sweep list file.");
  }
}

TEST_F(SweepListFile, BadPathsAreIncorrectPaths) {
  const std::string file = Write("list.csv", kHeader + "100;-10\n");
  // Two links pointing at each other, so resolving loop_a never ends in a file.
  fs::create_symlink(folder_ / "loop_b", folder_ / "loop_a");
  fs::create_symlink(folder_ / "loop_a", folder_ / "loop_b");
  // A path through a regular file, a link loop, and a 5000-byte name, which is longer than a name
  // may be on the usual Linux filesystems.
  for (const std::string &path : {file + "/inside.csv", (folder_ / "loop_a").string(),
                                  folder_.string() + "/" + std::string(5000, 'n')}) {
    EXPECT_EQ(Load(path).error, SweepListError::kIncorrectPath) << path;
  }
}

TEST_F(SweepListFile, NoFreeDescriptorIsTooManyOpenFiles) {
  const std::string path = Write("list.csv", kHeader + "100;-10\n");
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // dup takes the lowest free descriptor, so every descriptor below it is in use, and a limit of
  // that value leaves the load no descriptor to open.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit lowered = limit;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // Called directly rather than through Load, since opening /proc/self/fd to count would itself
  // need a descriptor under the lowered limit.
  const SweepListLoad load = LoadSweepListFile(path);
  // Restored before any expectation, so gtest's output and later tests get their descriptors back.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(load.error, SweepListError::kTooManyOpenFiles);
}

TEST_F(SweepListFile, UnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = Write("locked.csv", kHeader + "100;-10\n");
  // With no permission bits even the owner cannot open the file; root can, hence the skip above.
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(Load(path).error, SweepListError::kAccessDenied);
}

TEST_F(SweepListFile, OutOfMemoryEndsTheLoadAndClosesTheFile) {
  std::string bytes = kHeader;
  // Fields too long for a string's own buffer, so every entry allocates.
  for (int i = 0; i < 1000; ++i) bytes += std::string(40, '1') + ";" + std::string(40, '2') + "\n";
  const std::string path = Write("list.csv", bytes);
  // Refusals start after 0, 1, 2 and 500 allowed allocations, so the load fails at different
  // points of its work.
  for (size_t allowed : {0, 1, 2, 500}) {
    const size_t before = OpenDescriptors();
    // Declared outside the block, so that the result is checked and destroyed after the destructor
    // has disarmed the failure.
    SweepListLoad load;
    bool triggered = false;
    {
      test::AllocationFailure failure(allowed);
      load = LoadSweepListFile(path);
      // Read while the AllocationFailure still exists, before the block ends.
      triggered = failure.Triggered();
    }
    // Shows that the kOutOfMemory below comes from a refused allocation.
    EXPECT_TRUE(triggered) << allowed;
    EXPECT_EQ(load.error, SweepListError::kOutOfMemory) << allowed;
    EXPECT_TRUE(load.entries.empty()) << allowed;
    EXPECT_EQ(OpenDescriptors(), before) << "file left open after " << allowed << " allocations";
    EXPECT_EQ(SweepListLoadMessage(load, path), "Out of memory.");
  }
}

// A source that gives `bytes` and then fails, as a file whose disk stops answering partway.
ByteSource FailingAfter(std::string bytes) {
  // The first call copies all of bytes into the destination and returns its size; every later call
  // returns nullopt, which the reader gets as a failed read.
  return [bytes = std::move(bytes),
          given = false](std::span<char> destination) mutable -> std::optional<size_t> {
    if (given) return std::nullopt;
    given = true;
    std::copy_n(bytes.begin(), bytes.size(), destination.begin());
    return bytes.size();
  };
}

// Wherever the read fails, the user is told that the file could not be read: a field cut short
// by the failure is not a line without a ';'.
TEST(SweepListReader, AReadThatFailsAnywhereIsReportedAsTheReadError) {
  const std::string path = "/media/usb/list.csv";
  // A clean end of file at these places would give a header-only list, a missing separator or a
  // finished entry; a failed read there must give kUnknown instead.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"in the header", "Frequency MH"},
      {"right after the header", kHeader},
      {"partway through the first frequency", kHeader + "25"},
      {"partway through a later frequency", kHeader + "100;-10\n250,"},
      {"after a CR in a frequency", kHeader + "100\r"},
      {"right after the separator", kHeader + "100;"},
      {"partway through an amplitude", kHeader + "100;-1"},
      {"in the text after the amplitude", kHeader + "100;-10;no"},
      {"at the start of a line", kHeader + "100;-10\n"},
  };
  for (const auto &[name, bytes] : cases) {
    // Reads straight from the source, with no file, path or descriptor involved.
    const SweepListLoad load = SweepListReader(FailingAfter(bytes)).Read();
    EXPECT_EQ(load.error, SweepListError::kUnknown) << name;
    EXPECT_TRUE(load.entries.empty()) << name;
    EXPECT_EQ(SweepListLoadMessage(load, path),
              "An unknown error occurred while accessing " + path + ".")
        << name;
  }
}

TEST(SweepListOpenError, MapsErrnoToTheCauseShown) {
  // EISDIR maps to kUnknown here, while a folder path loaded through LoadSweepListFile gives
  // kIsFolder. EIO, ENOMEM and 0 also fall to kUnknown.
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
  // The spaces and '%' signs must reach each message unchanged, not read as placeholders.
  const std::string path = "/home/user/my lists/sweep %2 50%.csv";
  // kMissingSeparator names load.line; kNoEntry gives a fixed text without the path, and kNone
  // gives an empty one.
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
      {SweepListError::kMissingSeparator,
       "Line 7 of " + path + " has no ';' between frequency and amplitude."},
      {SweepListError::kOutOfMemory, "Out of memory."},
      {SweepListError::kNoEntry, "Error loading the file"},
      {SweepListError::kNone, ""},
  };
  for (const auto &[error, message] : cases) {
    SweepListLoad load;
    load.error = error;
    // Set for every error, but only the kMissingSeparator message uses it.
    load.line = 7;
    EXPECT_EQ(SweepListLoadMessage(load, path), message);
  }
}

}  // namespace
}  // namespace sweeplib
