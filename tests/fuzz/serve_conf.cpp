// /etc/varnel/serve.conf, of any bytes, as `varnel serve --instance SERIAL` reads it. It is read,
// or refused with one FileSyntaxError "serve.conf:LINE: why" naming a line the text has; nothing
// else escapes. Of a file read, every line serves a serial of letters and digits, or '*', no
// serial twice; its words are "--listen HOST:PORT" and options varnel serve takes, which the
// server's own reading accepts; Find gives each serial its line. Written back as one line per
// instance, the file reads as the same instances.
#include <cstdint>
#include <string>
#include <string_view>

#include "errors.h"
#include "fuzz_check.h"
#include "serve_arguments.h"
#include "serve_instances.h"

namespace {

using varnel::cli::ServedInstance;
using varnel::cli::ServeInstances;

constexpr std::string_view kName = "serve.conf";

void Check(const varnel::cli::Arguments &arguments) {
  varnel::cli::CheckedServerOptions(arguments);
}

ServeInstances Parse(std::string_view text) {
  return ServeInstances::Parse(text, kName, varnel::cli::kServeOptions, Check);
}

bool IsSerial(std::string_view serial) {
  if (serial == varnel::cli::kAnySerial) return true;
  if (serial.empty()) return false;
  for (const char c : serial) {
    if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

/// The line number a refusal names: "serve.conf:LINE: why".
std::size_t RefusedLine(std::string_view message) {
  FUZZ_CHECK(message.starts_with(std::string(kName) + ":"));
  message.remove_prefix(kName.size() + 1);
  std::size_t line = 0;
  std::size_t digits = 0;
  for (; digits < message.size() && message[digits] >= '0' && message[digits] <= '9'; ++digits) {
    line = line * 10 + static_cast<std::size_t>(message[digits] - '0');
  }
  FUZZ_CHECK(digits > 0 && message.substr(digits).starts_with(": ") && message.size() > digits + 2);
  return line;
}

std::size_t LinesOf(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size(); ++lines) {
    start = std::min(text.find('\n', start), text.size()) + 1;
  }
  return lines;
}

void CheckInstances(const ServeInstances &instances) {
  for (const ServedInstance &instance : instances.instances()) {
    FUZZ_CHECK(IsSerial(instance.serial));
    FUZZ_CHECK(instances.Find(instance.serial) == &instance);
    FUZZ_CHECK(instance.words.size() >= 2 && instance.words[0] == "--listen");
    FUZZ_CHECK(instance.words[1].find(':') != std::string::npos);
  }
}

std::string WrittenBack(const ServeInstances &instances) {
  std::string text = "# written back\n";
  for (const ServedInstance &instance : instances.instances()) {
    text += instance.serial;
    for (std::size_t word = 1; word < instance.words.size(); ++word) {
      text += ' ' + instance.words[word];
    }
    text += '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  try {
    const ServeInstances instances = Parse(text);
    CheckInstances(instances);
    const ServeInstances again = Parse(WrittenBack(instances));
    FUZZ_CHECK(again.instances().size() == instances.instances().size());
    for (std::size_t i = 0; i < instances.instances().size(); ++i) {
      FUZZ_CHECK(again.instances()[i].serial == instances.instances()[i].serial);
      FUZZ_CHECK(again.instances()[i].words == instances.instances()[i].words);
    }
  } catch (const varnel::cli::FileSyntaxError &error) {
    const std::size_t line = RefusedLine(error.what());
    FUZZ_CHECK(line >= 1 && line <= LinesOf(text));
  }
  return 0;
}
