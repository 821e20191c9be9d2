#include "progress_line.h"

#include <unistd.h>

namespace varnel::cli {
namespace {

// Back to the start of the line, and clear what a longer earlier text left behind.
constexpr std::string_view kRewriteLine = "\r";
constexpr std::string_view kClearToEnd = "\x1b[K";

}  // namespace

ProgressLine::ProgressLine(std::FILE *out) : out_(out), inPlace_(isatty(fileno(out)) == 1) {}

ProgressLine::~ProgressLine() { EndLine(); }

void ProgressLine::EndLine() {
  if (lineOpen_) std::fputc('\n', out_);
  lineOpen_ = false;
  std::fflush(out_);
}

void ProgressLine::Show(std::string_view text) {
  if (inPlace_) {
    std::fprintf(out_, "%.*s%.*s%.*s", static_cast<int>(kRewriteLine.size()), kRewriteLine.data(),
                 static_cast<int>(text.size()), text.data(), static_cast<int>(kClearToEnd.size()),
                 kClearToEnd.data());
    lineOpen_ = true;
  } else {
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  std::fflush(out_);
}

}  // namespace varnel::cli
