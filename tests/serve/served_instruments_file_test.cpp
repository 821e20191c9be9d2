// The file in which a server says what it holds: read back as written, gone when the server is,
// and every file that is not one a running server wrote (its process ended, damaged, cut short,
// not a regular file) passed over without harm, since `varnel devices` reads whatever is there.
#include "served_instruments_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ended_process.h"

namespace varnel::serve {

// gtest prints an entry a failure names as text, not as bytes.
void PrintTo(const ServedEntry &entry, std::ostream *out) {
  *out << '{' << entry.serial << ' ' << entry.where << ' ' << (entry.present ? "present" : "lost")
       << '}';
}

namespace {

namespace fs = std::filesystem;

// One instrument present, one lost, with an IPv4 address and a bracketed IPv6 address, so both
// states and both address forms must come back.
const std::vector<ServedEntry> kTwoInstruments = {
    {"VSIM0001", "127.0.0.1:5025", true},
    {"VSIM0002", "[::1]:5026", false},
};

/// A runtime folder of the test's own as $XDG_RUNTIME_DIR, $RUNTIME_DIRECTORY unset; both are
/// restored afterwards.
class RuntimeFolder : public ::testing::Test {
 protected:
  // Both variables are saved and unset first, so the test never sees the runtime folders of the
  // environment it runs in; only XDG_RUNTIME_DIR is then set, to the test's folder.
  void SetUp() override {
    for (const char *name : kVariables) {
      const char *value = std::getenv(name);
      // One saved value per variable, in the order of kVariables, which TearDown relies on to
      // restore each.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    folder_ = fs::temp_directory_path() /
              ("varnel-served-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  // Each variable goes back to its earlier value, or is unset when it had none.
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
      if (saved_[i]) setenv(kVariables[i], saved_[i]->c_str(), 1);
      if (!saved_[i]) unsetenv(kVariables[i]);
    }
    fs::remove_all(folder_);
  }

  // The name ForThisProcess gives under XDG_RUNTIME_DIR: the process id and .served inside a
  // varnel folder.
  fs::path OwnFile() const { return folder_ / "varnel" / (std::to_string(getpid()) + ".served"); }
  // Writes the bytes as given, around ServedInstrumentsFile, so the tests can plant files no
  // server would write.
  static void WriteRaw(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  static constexpr const char *kVariables[] = {"XDG_RUNTIME_DIR", "RUNTIME_DIRECTORY"};
  std::vector<std::optional<std::string>> saved_;
  fs::path folder_;
};

/// What ReadServedInstruments says the process `pid` holds; nothing when it lists no such server.
std::optional<std::vector<ServedEntry>> HeldBy(int pid) {
  // An empty vector here is a server that holds nothing; std::nullopt is a server the listing does
  // not name at all.
  for (const ServerHolding &holding : ReadServedInstruments()) {
    if (holding.pid == pid) return holding.entries;
  }
  return std::nullopt;
}

TEST_F(RuntimeFolder, WhatIsWrittenIsReadBackAndEachWriteReplacesTheLast) {
  const std::optional<fs::path> path = ServedInstrumentsFile::ForThisProcess();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, OwnFile());
  // Exactly owner read, write and search, with no bits for the group or others.
  EXPECT_EQ(fs::status(folder_ / "varnel").permissions(), fs::perms::owner_all)
      << "the folder is made for this user alone";

  ServedInstrumentsFile file(*path);
  EXPECT_EQ(file.Write(kTwoInstruments), "");
  EXPECT_EQ(HeldBy(getpid()), kTwoInstruments);

  const std::vector<ServedEntry> one = {{"VSIM0002", "[::1]:5026", true}};
  EXPECT_EQ(file.Write(one), "");
  EXPECT_EQ(HeldBy(getpid()), one);
  // An empty list still leaves a file, read back as a server with no instruments rather than as no
  // server.
  EXPECT_EQ(file.Write({}), "");
  EXPECT_EQ(HeldBy(getpid()), std::vector<ServedEntry>{}) << "a server that holds nothing yet";
  // Exactly one entry in the folder after three writes: the file itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "varnel"), {}), 1)
      << "no temporary is left beside the file";
}

TEST_F(RuntimeFolder, TheFileGoesWithTheServer) {
  {
    // The object is made before its folder exists; writing is what needs the folder, and the
    // object's destruction removes the file.
    ServedInstrumentsFile file(OwnFile());
    fs::create_directories(OwnFile().parent_path());
    ASSERT_EQ(file.Write(kTwoInstruments), "");
    ASSERT_TRUE(fs::exists(OwnFile()));
  }
  EXPECT_FALSE(fs::exists(OwnFile()));
  EXPECT_EQ(HeldBy(getpid()), std::nullopt);
}

TEST_F(RuntimeFolder, AServicesRuntimeDirectoryIsPreferred) {
  const fs::path service = folder_ / "service";
  fs::create_directories(service);
  // A colon-separated list of two folders, of which only the first exists.
  setenv("RUNTIME_DIRECTORY", (service.string() + ":" + folder_.string() + "/other").c_str(), 1);
  const std::optional<fs::path> path = ServedInstrumentsFile::ForThisProcess();
  ASSERT_TRUE(path.has_value());
  // The file lies directly in the service's folder, with no varnel folder under it.
  EXPECT_EQ(*path, service / (std::to_string(getpid()) + ".served"))
      << "the first of the service's folders";
  EXPECT_FALSE(fs::exists(folder_ / "varnel")) << "nothing made under XDG_RUNTIME_DIR";

  ServedInstrumentsFile file(*path);
  ASSERT_EQ(file.Write(kTwoInstruments), "");
  EXPECT_EQ(HeldBy(getpid()), kTwoInstruments);
}

TEST_F(RuntimeFolder, NoFileWithoutAnAbsoluteRuntimeFolder) {
  // Three cases give no path: the variable unset, a relative path with an empty RUNTIME_DIRECTORY,
  // and an absolute path that does not exist.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(ServedInstrumentsFile::ForThisProcess(), std::nullopt);
  setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  setenv("RUNTIME_DIRECTORY", "", 1);
  EXPECT_EQ(ServedInstrumentsFile::ForThisProcess(), std::nullopt);
  setenv("XDG_RUNTIME_DIR", (folder_ / "missing" / "deeper").c_str(), 1);
  EXPECT_EQ(ServedInstrumentsFile::ForThisProcess(), std::nullopt)
      << "the user's runtime folder itself is not made";
}

TEST_F(RuntimeFolder, AFileOfAnEndedProcessIsPassedOver) {
  // Both files hold the same text, so the only difference the listing can go by is whether the
  // process is running.
  const int ended = EndedProcessId();
  const fs::path stale = folder_ / "varnel" / (std::to_string(ended) + ".served");
  fs::create_directories(stale.parent_path());
  ServedInstrumentsFile staleFile(stale);
  ASSERT_EQ(staleFile.Write(kTwoInstruments), "");
  ServedInstrumentsFile ownFile(OwnFile());
  ASSERT_EQ(ownFile.Write(kTwoInstruments), "");

  EXPECT_EQ(HeldBy(ended), std::nullopt);
  EXPECT_EQ(HeldBy(getpid()), kTwoInstruments) << "the same text of a running process is read";
}

struct FileCase {
  const char *name;
  std::string bytes;
  // std::nullopt means the reader passes the file over; an empty vector would mean a server
  // holding nothing.
  std::optional<std::vector<ServedEntry>> held;
};

// Valid lines are added until the text is just over 64 KiB; every line is well formed, so its size
// alone must get the file refused.
std::string LargerThanAnyServerWrites() {
  std::string text = "varnel-served\t1\n";
  while (text.size() <= 64 * 1024) text += "VSIM0001\t127.0.0.1:5025\tpresent\n";
  return text;
}

TEST_F(RuntimeFolder, OnlyAWholeFileOfTheFormatIsBelieved) {
  using Entries = std::vector<ServedEntry>;
  using namespace std::string_literals;
  // Apart from extra trailing fields, which are ignored, every fault refuses the whole file, never
  // just the faulty entry; the long serial is 129 characters.
  const FileCase cases[] = {
      {"well formed", "varnel-served\t1\nA1\th:1\tpresent\nB2\th:2\tlost\n",
       Entries{{"A1", "h:1", true}, {"B2", "h:2", false}}},
      {"a later version's added fields are ignored", "varnel-served\t1\nA1\th:1\tlost\tnew\t\n",
       Entries{{"A1", "h:1", false}}},
      {"empty", "", std::nullopt},
      {"heading cut short", "varnel-served\t1", std::nullopt},
      {"last line cut short", "varnel-served\t1\nA1\th:1\tpres", std::nullopt},
      {"another version", "varnel-served\t2\nA1\th:1\tpresent\n", std::nullopt},
      {"no heading", "A1\th:1\tpresent\n", std::nullopt},
      {"a field missing", "varnel-served\t1\nA1\th:1\n", std::nullopt},
      {"an empty serial", "varnel-served\t1\n\th:1\tpresent\n", std::nullopt},
      {"an unknown state", "varnel-served\t1\nA1\th:1\tPRESENT\n", std::nullopt},
      {"a space in the serial", "varnel-served\t1\nA 1\th:1\tpresent\n", std::nullopt},
      {"a blank line", "varnel-served\t1\n\nA1\th:1\tpresent\n", std::nullopt},
      {"carriage returns", "varnel-served\t1\r\nA1\th:1\tpresent\r\n", std::nullopt},
      {"binary", "varnel-served\t1\nA\0\xff\th:1\tpresent\n"s, std::nullopt},
      {"a serial longer than any", "varnel-served\t1\n" + std::string(129, 'A') + "\th:1\tlost\n",
       std::nullopt},
      {"larger than any server writes", LargerThanAnyServerWrites(), std::nullopt},
  };
  // The same file is rewritten for each case; SCOPED_TRACE names the case in any failure.
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaw(OwnFile(), c.bytes);
    EXPECT_EQ(HeldBy(getpid()), c.held);
  }
}

TEST_F(RuntimeFolder, WhatIsNotARegularFileOfAServerIsPassedOver) {
  const std::string valid = "varnel-served\t1\nA1\th:1\tpresent\n";
  WriteRaw(folder_ / "elsewhere", valid);
  fs::create_directories(OwnFile().parent_path());

  // A link to a file of valid text is still refused.
  fs::create_symlink(folder_ / "elsewhere", OwnFile());
  EXPECT_EQ(HeldBy(getpid()), std::nullopt) << "a link";
  fs::remove(OwnFile());

  // A FIFO with no writer; opening it for reading in the usual blocking way would wait, which the
  // reader must not do.
  ASSERT_EQ(mkfifo(OwnFile().c_str(), 0600), 0);
  EXPECT_EQ(HeldBy(getpid()), std::nullopt) << "a FIFO, which must not block the reader";
  fs::remove(OwnFile());

  fs::create_directory(OwnFile());
  EXPECT_EQ(HeldBy(getpid()), std::nullopt) << "a folder";
  fs::remove(OwnFile());

  // Both hold valid text: one is the file's name with .new added, the other the process id with a
  // leading zero, which reads as the same number but is not a name any server gives.
  WriteRaw(OwnFile().string() + ".new", valid);
  WriteRaw(folder_ / "varnel" / (std::string("0").append(std::to_string(getpid())) + ".served"),
           valid);
  EXPECT_EQ(HeldBy(getpid()), std::nullopt) << "a temporary, or a name no server gives";
}

TEST_F(RuntimeFolder, AWriteThatFailsSaysWhyAndKeepsTheLastFile) {
  ServedInstrumentsFile file(OwnFile());
  fs::create_directories(OwnFile().parent_path());
  ASSERT_EQ(file.Write(kTwoInstruments), "");

  // A serial with a space cannot be written in this format; the refusal names the file and the
  // space, and the file from the earlier write stays as it was.
  const std::vector<ServedEntry> spaced = {{"VSIM 0003", "127.0.0.1:5027", true}};
  const std::string why = file.Write(spaced);
  EXPECT_NE(why.find(OwnFile().string()), std::string::npos) << why;
  EXPECT_NE(why.find("space"), std::string::npos) << why;
  EXPECT_EQ(HeldBy(getpid()), kTwoInstruments);

  // A folder that does not exist makes the system refuse the write; its message and the path are
  // both in the answer.
  ServedInstrumentsFile gone(folder_ / "missing" / "1.served");
  const std::string system = gone.Write(kTwoInstruments);
  EXPECT_NE(system.find((folder_ / "missing" / "1.served").string()), std::string::npos) << system;
  EXPECT_NE(system.find("No such file or directory"), std::string::npos) << system;
}

}  // namespace
}  // namespace varnel::serve
