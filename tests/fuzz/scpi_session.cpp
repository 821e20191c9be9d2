// Remote-control messages of any bytes through one session over an instrument that answers at
// once. Every response is one line (blocks aside) within the size limit, nothing waits at the end,
// the same bytes cut in two pieces anywhere get the same responses, and the error queue then
// empties in at most its capacity plus one reads, each entry a number and a quoted text with its
// quotes doubled.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "scpi/session.h"

namespace {

using scpi::Form;
using scpi::Result;

enum Command { kFrequency, kPower, kOutput, kIdentify, kReset, kBig, kBroken };

constexpr scpi::CommandRow kRows[] = {
    {"[SOURce:]FREQuency[:CW|:FIXed]", Form::kBoth, kFrequency},
    {"[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]", Form::kBoth, kPower},
    {"OUTPut[:STATe]", Form::kBoth, kOutput},
    {"*IDN", Form::kQuery, kIdentify},
    {"*RST", Form::kSet, kReset},
    {"BIG", Form::kQuery, kBig},
    {"BROKen", Form::kSet, kBroken},
};

/// Keeps the last number set per command and answers with it; BIG answers 100 kB, so that a
/// message of a few BIG? goes past the limit of a message's answers.
class ImmediateDevice final : public scpi::Device {
 public:
  void Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit,
               std::function<void(Result)> done, std::function<void(Result)>) override {
    if (row.id == kIdentify) return done(Result::Answer("Maker,Model,0,1.0"));
    if (row.id == kBig) return done(Result::Answer(std::string(100 * 1024, 'x')));
    if (row.id == kBroken) return done(Result::Fail(scpi::Error::kHardware, "write failed"));
    if (row.id == kReset) return done(Result::Done());
    double &value = values_[row.id];
    if (unit.query) return done(Result::Answer(std::to_string(value)));
    if (unit.parameters.size() != 1 || unit.parameters[0].kind != scpi::Parameter::Kind::kNumber)
      return done(Result::Fail(scpi::Error::kDataType, "one number"));
    value = unit.parameters[0].number;
    return done(Result::Done());
  }
  bool OperationPending() const override { return false; }
  std::uint16_t OperationCondition() const override { return 0; }

 private:
  double values_[3] = {};
};

const scpi::CommandTable &Table() {
  static const scpi::CommandTable table(kRows);
  return table;
}

struct Conversation {
  std::vector<std::string> responses;
  size_t queueReadsFrom = 0;  // the responses from here on answer the reads of the error queue
  bool operator==(const Conversation &) const = default;
};

/// One session from scratch: the pieces in order, then a newline that ends the last message,
/// then reads of the error queue until it is empty.
Conversation Converse(const std::vector<std::string_view> &pieces) {
  ImmediateDevice device;
  Conversation conversation;
  std::vector<std::string> &responses = conversation.responses;
  scpi::Session session(Table(), device,
                        [&](std::string_view text) { responses.emplace_back(text); });
  for (const std::string_view piece : pieces) session.Receive(piece);
  session.Receive("\n");
  FUZZ_CHECK(!session.Waiting());
  conversation.queueReadsFrom = responses.size();
  // The queue holds at most its capacity; the read after that must find it empty.
  for (size_t read = 0; read <= scpi::ErrorQueue::kCapacity; ++read) {
    session.Receive("SYST:ERR?\n");
    FUZZ_CHECK(responses.size() == conversation.queueReadsFrom + read + 1);
    if (responses.back() == "0,\"No error\"\n") return conversation;
  }
  FUZZ_CHECK(false && "the error queue did not empty");
  return conversation;
}

/// -113,"Undefined header;FOO" with every quote inside doubled.
bool WellFormedError(std::string_view entry) {
  size_t at = entry.starts_with('-') ? 1 : 0;
  const size_t digits = entry.find_first_not_of("0123456789", at);
  if (digits == at || digits == std::string_view::npos) return false;
  entry.remove_prefix(digits);
  if (!entry.starts_with(",\"") || !entry.ends_with("\"\n")) return false;
  const std::string_view text = entry.substr(2, entry.size() - 4);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"' && (i + 1 == text.size() || text[++i] != '"')) return false;
  }
  return true;
}

/// One response message: ends in its newline and holds no other, except inside a definite-length
/// block (#<n><length><bytes>), whose bytes are any (the list of headers, an image).
bool OneResponseMessage(std::string_view response) {
  if (response.size() < 2 || !response.ends_with('\n')) return false;
  for (size_t at = 0; at + 1 < response.size(); ++at) {
    if (response[at] == '\n') return false;
    const size_t digits = at + 1 < response.size() ? response[at + 1] - '0' : 0;
    if (response[at] != '#' || digits < 1 || digits > 9 || at + 2 + digits > response.size()) {
      continue;
    }
    size_t length = 0;
    const char *first = response.data() + at + 2;
    const auto [end, status] = std::from_chars(first, first + digits, length);
    if (status == std::errc() && end == first + digits) at += 1 + digits + length;
  }
  return true;
}

void CheckResponses(const Conversation &conversation) {
  for (size_t i = 0; i < conversation.responses.size(); ++i) {
    const std::string &response = conversation.responses[i];
    FUZZ_CHECK(OneResponseMessage(response));
    FUZZ_CHECK(response.size() <= scpi::Session::kMaxResponseSize + 1);
    if (i >= conversation.queueReadsFrom) FUZZ_CHECK(WellFormedError(response));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const Conversation whole = Converse({bytes});
  CheckResponses(whole);
  // Where the first two bytes say, so that any place in the input can be a cut.
  const size_t cut = size < 2 ? 0 : (data[0] | data[1] << 8) % (size + 1);
  FUZZ_CHECK(Converse({bytes.substr(0, cut), bytes.substr(cut)}) == whole);
  return 0;
}
