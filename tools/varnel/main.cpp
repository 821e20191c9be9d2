// varnel - the command line to the instrument: scripted tones and sweeps, the calibration image
// and a level plan, through the same library and sweep rules as the Quorvel window.
//
//   varnel <command> [arguments]      varnel <command> --help
#include <string_view>
#include <vector>

#include "command_line.h"

int main(int argc, char **argv) {
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  return varnel::cli::RunCommandLine(words);
}
