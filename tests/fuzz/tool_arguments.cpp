// The varnel tool's command line, its words taken from the input (NUL-separated), run up to the
// moment it would first take the calibration image, reach the USB driver or the instrument: this
// harness stands in for the tool's linked_instrument.cpp and stops the command there (so nothing is
// written, drawn, served or swept). A refusal is exit status 2 with the usage (or the wrong line
// of a file of options) on stderr and nothing sent; a failure before the instrument is status 1
// with one message; a status 0 without the instrument is help or the version on stdout, or an
// instrument the file of instances does not serve. Nothing escapes as an exception.
//
// The tool reads the files its words name, so the harness runs in a folder of its own, holding
// an image and sweep lists of every kind, and skips words that name anything outside it ('/').
// Give libFuzzer absolute paths: the working folder changes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "errors.h"
#include "fuzz_check.h"
#include "linked_instrument.h"

namespace varnel::cli {
namespace {

/// Thrown where the tool would reach the driver: the command was accepted.
struct InstrumentReached {};

/// Whether this input's words chose a device (it picks what `varnel serve` serves).
bool &Chosen() {
  static bool chosen = false;
  return chosen;
}

}  // namespace

// Choosing a device by its serial number only notes it.
void ChooseDevice(std::string) { Chosen() = true; }

bool DeviceChosen() { return Chosen(); }

std::string OpenedDeviceSerial() { throw InstrumentReached{}; }

void RequireDriver() { throw InstrumentReached{}; }

ImageBytes PrepareCalibration(InstrumentLink &, const std::optional<ImageBytes> &, bool) {
  throw InstrumentReached{};
}

SetToneResult SetTone(InstrumentLink &, std::int64_t, double, const sweeplib::LevelCorrection &) {
  throw InstrumentReached{};
}

}  // namespace varnel::cli

namespace {

// The files the words may name; the seed corpus uses these names.
struct SeedFile {
  const char *name;
  std::string contents;
};

const SeedFile kSeedFiles[] = {
    {"cal.bin", std::string(4096, '\x5a')},
    {"short.bin", std::string(100, '\x5a')},
    {"list.csv", "Frequency MHz;Level dBm\n100;-10\n250,5;-20\n1200;-5\n"},
    {"header.csv", "Frequency MHz;Level dBm\n"},
    {"nosep.csv", "Frequency MHz;Level dBm\n100;-10\n250\n"},
    {"far.csv", "Frequency MHz;Level dBm\n5000;-10\n"},
    {"serve.conf", "# bench 3\nA1 0\nB2 127.0.0.1:0 --quiet --idle-timeout 5\n"},
};

std::filesystem::path &Folder() {
  static std::filesystem::path folder;
  return folder;
}

std::vector<std::string_view> Words(std::string_view input) {
  std::vector<std::string_view> words;
  if (input.empty()) return words;
  for (size_t start = 0;;) {
    const size_t end = input.find('\0', start);
    words.push_back(input.substr(start, end - start));
    if (end == std::string_view::npos) return words;
    start = end + 1;
  }
}

struct Outcome {
  bool reached = false;
  int status = -1;
  std::string out;
  std::string err;
};

Outcome Run(const std::vector<std::string_view> &words) {
  std::ostringstream out;
  std::ostringstream err;
  std::streambuf *const coutBuffer = std::cout.rdbuf(out.rdbuf());
  std::streambuf *const cerrBuffer = std::cerr.rdbuf(err.rdbuf());
  Outcome outcome;
  try {
    outcome.status = varnel::cli::RunCommandLine(words);
  } catch (const varnel::cli::InstrumentReached &) {
    outcome.reached = true;
  }
  std::cout.rdbuf(coutBuffer);
  std::cerr.rdbuf(cerrBuffer);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char folder[] = "/tmp/varnel-fuzz-tool-XXXXXX";
  FUZZ_CHECK(mkdtemp(folder) != nullptr);
  Folder() = folder;
  for (const SeedFile &file : kSeedFiles)
    std::ofstream(Folder() / file.name, std::ios::binary) << file.contents;
  std::filesystem::current_path(Folder());
  std::atexit([] { std::filesystem::remove_all(Folder()); });
  // No word may make the tool wait for a terminal.
  const int null = open("/dev/null", O_RDONLY);
  FUZZ_CHECK(null >= 0 && dup2(null, STDIN_FILENO) == STDIN_FILENO);
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string_view> words =
      Words(std::string_view(reinterpret_cast<const char *>(data), size));
  for (const std::string_view word : words)
    if (word.find('/') != std::string_view::npos) return -1;  // not added to the corpus
  varnel::cli::Chosen() = false;
  const Outcome outcome = Run(words);
  if (outcome.reached) return 0;
  switch (outcome.status) {
    case varnel::cli::kExitOk:
      // Help or the version; or an instance the file of instances does not serve, said in one
      // line.
      FUZZ_CHECK((!outcome.out.empty() && outcome.err.empty()) ||
                 (outcome.out.empty() && outcome.err.starts_with("varnel serve: ") &&
                  outcome.err.find(" serves no instrument ") != std::string::npos));
      break;
    case varnel::cli::kExitFailed:
      FUZZ_CHECK(outcome.out.empty() && outcome.err.starts_with("varnel "));
      FUZZ_CHECK(outcome.err.ends_with('\n'));
      break;
    case varnel::cli::kExitUsage:
      // The usage, or the line of a file of options that is wrong ("FILE:LINE: what").
      FUZZ_CHECK(outcome.out.empty() && (outcome.err.find("usage: varnel ") != std::string::npos ||
                                         outcome.err.starts_with("varnel serve: ")));
      break;
    default:
      FUZZ_CHECK(false && "an exit status other than 0, 1 or 2 before the instrument");
  }
  return 0;
}
