// The file of served instruments: which line serves a serial and with what, every kind of wrong
// line named by file and line, and how --instance combines with the rest of the command line.
#include "serve_instances.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "errors.h"
#include "serve_arguments.h"

namespace varnel::cli {
namespace {

// The name the parser reports errors under; the text is handed over directly, so no file of this
// name is read, and each expected message below is this name followed at once by ":LINE: ...".
constexpr std::string_view kFileName = "/etc/varnel/serve.conf";
// Each line's words are checked as serve's own command line would be, through
// CheckedServerOptions; its result is dropped, so only what that call throws can reject a line.
void CheckLikeServe(const Arguments &line) { CheckedServerOptions(line); }

// Parses text held in memory, so every case stays independent of the disk and of each other.
ServeInstances ParseFile(std::string_view text) {
  return ServeInstances::Parse(text, kFileName, kServeOptions, CheckLikeServe);
}

std::string Joined(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

/// The words the file serves `serial` with, "-" when it serves it not.
std::string ServedWith(std::string_view text, std::string_view serial) {
  const ServeInstances instances = ParseFile(text);
  // Per the cases below, Find gives null only when the serial has no line of its own and the file
  // has no star line.
  const ServedInstance *instance = instances.Find(serial);
  return instance == nullptr ? "-" : Joined(instance->words);
}

constexpr std::string_view kBench =
    "# the instruments of bench 3\n"
    "\n"
    "A1B2C3   5026\n"
    "  D4E5F6 [::1]:5027   --idle-timeout 0   # the night's sweeps\n"
    "G7H8\t0.0.0.0:5028 --allow 192.168.10.0/24 --allow=10.0.0.1 --quiet\n"
    "J9 5029 --image /etc/varnel/J9#1.bin\n"
    "*        5030 --max-clients 2\n";

TEST(ServeInstancesTest, EachSerialIsServedByItsLineElseByTheStarLine) {
  struct Case {
    std::string_view text;
    std::string_view serial;
    std::string_view words;
  };
  const Case cases[] = {
      {kBench, "A1B2C3", "--listen 127.0.0.1:5026"},
      {kBench, "D4E5F6", "--listen [::1]:5027 --idle-timeout 0"},
      {kBench, "G7H8", "--listen 0.0.0.0:5028 --allow 192.168.10.0/24 --allow=10.0.0.1 --quiet"},
      // '#' inside a word is part of it: only a word that starts with it begins a comment.
      {kBench, "J9", "--listen 127.0.0.1:5029 --image /etc/varnel/J9#1.bin"},
      {kBench, "K0", "--listen 127.0.0.1:5030 --max-clients 2"},
      {kBench, "a1b2c3", "--listen 127.0.0.1:5030 --max-clients 2"},  // serials keep their case
      {"A1B2C3 5026\n", "K0", "-"},
      {"# only comments\n\n   # and blanks\n", "A1B2C3", "-"},
      {"", "A1B2C3", "-"},
      {"A1 5026\r\nB2 5027\r\n", "B2", "--listen 127.0.0.1:5027"},
      {"A1 5026", "A1", "--listen 127.0.0.1:5026"},    // no newline at the end
      {"A1 0\nB2 0\n", "B2", "--listen 127.0.0.1:0"},  // port 0 is any free one, each its own
  };
  // Each case parses its text anew, so no case leans on another's state.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.serial));
    EXPECT_EQ(ServedWith(c.text, c.serial), c.words);
  }
}

TEST(ServeInstancesTest, WrongLineIsNamedByFileAndLine) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"A1 5026\nB-2 5027\n", ":2: 'B-2' is no serial number (letters and digits) and not '*'."},
      {"# a\nA1\n", ":2: A1 needs a port: PORT or HOST:PORT after it."},
      {"A1 port\n", ":1: --listen's port must be a whole number from 0 to 65535, not 'port'."},
      {"A1 70000\n", ":1: --listen's port must be a whole number from 0 to 65535, not '70000'."},
      {"A1 300.1.1.1:5026\n", ":1: --listen: '300.1.1.1' is not an IPv4 or IPv6 address."},
      {"A1 5026 --listen 127.0.0.1:5027\n", ":1: unknown option --listen."},
      {"A1 5026 --instance B2\n", ":1: unknown option --instance."},
      {"A1 5026 --config /tmp/other.conf\n", ":1: unknown option --config."},
      {"A1 5026 --verbose\n", ":1: unknown option --verbose."},
      {"A1 5026 quiet\n", ":1: 'quiet' is no option (they start with --)."},
      {"A1 5026 --max-clients\n", ":1: --max-clients needs a value."},
      {"A1 5026 --max-clients 0\n", ":1: --max-clients must be at least 1."},
      {"A1 5026 --quiet=yes\n", ":1: --quiet takes no value."},
      {"A1 5026 --quiet --quiet\n", ":1: --quiet is given twice."},
      {"A1 5026 --help\n", ":1: --help is no option of a line."},
      {"A1 5026 --allow 10.0.0.0/33\n",
       ":1: --allow's prefix length must be a whole number from 0 to 32, not '33'."},
      {"A1 5026\n\nA1 5027\n", ":3: A1 is served by line 1 already."},
      {"* 5026\n* 5027\n", ":2: * is served by line 1 already."},
      {"A1 5026\n* [::1]:5026\n", ":2: port 5026 is taken by line 1 already."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A file that parses is a failure; an exception other than FileSyntaxError escapes the catch,
    // and gtest fails the test on it.
    try {
      ParseFile(c.text);
      ADD_FAILURE() << "taken";
    } catch (const FileSyntaxError &error) {
      // The message is the file name with nothing between it and the case's text, which is why
      // every expected text starts with ':'.
      EXPECT_EQ(error.what(), std::string(kFileName) + std::string(c.message));
    }
  }
}

/// A file in a fresh folder, removed afterwards.
class InstanceFile {
 public:
  // The stream is a temporary, so it is closed and its text written out before the constructor
  // returns and path() can be read.
  explicit InstanceFile(std::string_view text) { std::ofstream(path_) << text; }
  // Removes the file together with its folder.
  ~InstanceFile() { std::filesystem::remove_all(folder_); }
  // Copying is refused because each copy's destructor would remove the same folder, pulling the
  // file out from under the other.
  InstanceFile(const InstanceFile &) = delete;
  InstanceFile &operator=(const InstanceFile &) = delete;
  const std::string &path() const { return path_; }

 private:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so tests running side by
  // side each get a folder of their own.
  std::string folder_ = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "serve_conf_XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  // Declared after folder_, so folder_ already holds the created folder when this initializer
  // runs; reversing the two declarations would build the path on an empty string.
  std::string path_ = folder_ + "/serve.conf";
};

// Parses the words as serve's command line; InstanceArguments then puts the file's line in place
// of the command line when --instance is given, as the tests below expect.
std::optional<Arguments> Instance(std::vector<std::string_view> words) {
  const Arguments commandLine = Arguments::Parse(words, kServeOptions);
  return InstanceArguments(commandLine, kServeOptions, CheckLikeServe);
}

TEST(ServeInstancesTest, InstanceTakesItsOptionsFromTheFileOnly) {
  const InstanceFile file("A1B2C3 5026 --idle-timeout 5 --allow 127.0.0.1\n");
  const std::optional<Arguments> served =
      Instance({"--instance", "A1B2C3", "--config", file.path()});
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->Value("listen"), "127.0.0.1:5026");
  EXPECT_EQ(served->Value("idle-timeout"), "5");
  EXPECT_EQ(served->Values("allow"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(served->Has("instance"));

  // Capture has to start before the call; an unknown serial is reported on stderr and answered
  // with no value, not with an exception.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Instance({"--instance", "Z9", "--config", file.path()}).has_value());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(file.path() + " serves no instrument Z9"), std::string::npos) << said;
}

TEST(ServeInstancesTest, WithoutInstanceTheCommandLineIsServedAsGiven) {
  const std::optional<Arguments> served = Instance({"--listen", "127.0.0.1:5099", "--quiet"});
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->Value("listen"), "127.0.0.1:5099");
  EXPECT_TRUE(served->Has("quiet"));
}

TEST(ServeInstancesTest, InstanceRefusesWhatTheFileMustGive) {
  const InstanceFile file("A1 5026\n");
  struct Case {
    std::vector<std::string_view> words;
    std::string_view message;
  };
  // Options on the command line beside --instance are refused even though the file's line could
  // hold them, and a serial with a '/' is refused before the file is consulted.
  const Case cases[] = {
      {{"--instance", "A1", "--config", file.path(), "--listen", "127.0.0.1:1"},
       "--instance takes its options from the file; give --listen there, not on the command line."},
      {{"--instance", "A1", "--config", file.path(), "--quiet"},
       "--instance takes its options from the file; give --quiet there, not on the command line."},
      {{"--instance", "A/1", "--config", file.path()},
       "--instance takes a serial number (letters and digits), not 'A/1'."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    try {
      Instance(c.words);
      ADD_FAILURE() << "taken";
    } catch (const UsageError &error) {
      EXPECT_EQ(error.what(), std::string(c.message));
    }
  }
}

TEST(ServeInstancesTest, MissingFileIsNamedWithTheCause) {
  // The folder is expected to be absent, so the read fails with the system's own reason, which the
  // message carries.
  const std::string path = "/nonexistent/varnel/serve.conf";
  try {
    Instance({"--instance", "A1", "--config", path});
    ADD_FAILURE() << "taken";
  } catch (const CommandError &error) {
    EXPECT_EQ(error.what(), "cannot read " + path + ": No such file or directory.");
  }
}

}  // namespace
}  // namespace varnel::cli
