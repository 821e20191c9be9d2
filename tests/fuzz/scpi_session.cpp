// Remote-control messages of any bytes through one session over an instrument that answers at
// once. Every response is one line (blocks aside) within the size limit, nothing waits at the end,
// the same bytes cut in two pieces anywhere get the same responses, and the error queue then
// empties in at most its capacity plus one reads, each entry a number and a quoted text with its
// quotes doubled.
//
// Inputs are at most 4 KiB, so that the fuzzer does not spend its time on 64 KiB ones; the bytes
// FF A5 followed by a count (two bytes, low first) and a byte c stand for that many copies of c,
// so that a short input still makes a message of 64 KiB and beyond: a long number, string, header
// or run of spaces, just under the limit of a message or just over it.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_flags.h"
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

constexpr size_t kLongestInput = 4096;
// Two bytes that the fuzzer's own moves (runs of 00 or FF, numbers) hardly ever write: stretches
// come where an input means one, mostly in the descendants of the seeds that hold one, and the
// other inputs stay short.
constexpr std::string_view kStretch = "\xFF\xA5";
constexpr size_t kStretchSize = kStretch.size() + 3;  // the mark, the count, the byte
// What the stretches of an input write at most: two messages just over the limit of a message.
constexpr size_t kLongestStretches = 2 * (scpi::Session::kMaxMessageSize + 1);

// BIG answers 32 KiB, so that a message of some thirty BIG? goes past the limit of a message's
// answers, and one of a few is sent whole. Enough of them to do so once per conversation: an
// input of a thousand BIG? then costs no more than that, and the rest answer "0". (Answers of up
// to 64 KiB are copied within memory that is used again; larger ones are mapped afresh each time,
// which costs more than all the rest of a conversation.)
constexpr size_t kBigAnswerSize = 32 * 1024;
constexpr int kBigAnswersPerConversation = scpi::Session::kMaxResponseSize / kBigAnswerSize + 1;

/// Keeps the last number set per command and answers with it; BIG as above.
class ImmediateDevice final : public scpi::Device {
 public:
  void Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit, const scpi::Caller &,
               std::function<void(Result)> done, std::function<void(Result)>) override {
    if (row.id == kIdentify) return done(Result::Answer("Maker,Model,0,1.0"));
    if (row.id == kBig && bigAnswersLeft_ == 0) return done(Result::Answer("0"));
    if (row.id == kBig) {
      --bigAnswersLeft_;
      return done(Result::Answer(std::string(kBigAnswerSize, 'x')));
    }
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
  int bigAnswersLeft_ = kBigAnswersPerConversation;
};

const scpi::CommandTable &Table() {
  static const scpi::CommandTable table(kRows);
  return table;
}

/// The conversation an input stands for: its bytes, each stretch written out, the stretches at
/// most kLongestStretches bytes in all. A stretch of newlines writes one: a stretch is for one
/// long message, and tens of thousands of empty ones would only cost time. The text keeps its room
/// from input to input.
std::string_view Expand(std::string_view input) {
  static std::string text;
  text.clear();
  size_t stretched = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    if (!input.substr(i).starts_with(kStretch) || input.size() - i < kStretchSize) {
      text += input[i];
      continue;
    }
    const auto byte = [&](size_t at) {
      return static_cast<size_t>(static_cast<uint8_t>(input[i + kStretch.size() + at]));
    };
    const char filler = static_cast<char>(byte(2));
    const size_t count = filler == '\n' ? std::min<size_t>(byte(0), 1) : byte(0) | byte(1) << 8;
    const size_t written = std::min(count, kLongestStretches - stretched);
    text.append(written, filler);
    stretched += written;
    i += kStretchSize - 1;
  }
  return text;
}

/// Where the first bytes say, so that any place in the conversation can be a cut: two bytes
/// reach every place of one up to 64 KiB, a third those of a longer one.
size_t CutAt(std::string_view text) {
  if (text.size() < 2) return 0;
  const auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(text[at])); };
  size_t where = byte(0) | byte(1) << 8;
  if (text.size() > 0xFFFF) where |= byte(2) << 16;
  return where % (text.size() + 1);
}

/// The responses of a conversation, one after another in one text that keeps its room from
/// input to input (a message's answers come close to 1 MiB).
struct Transcript {
  std::string text;
  std::vector<size_t> ends;
  size_t queueReadsFrom = 0;  // the responses from here on answer the reads of the error queue

  size_t Count() const { return ends.size(); }
  std::string_view Response(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  void Clear() {
    text.clear();
    ends.clear();
    queueReadsFrom = 0;
  }
};

/// One session over one device for the whole run: a new one per conversation would map a fresh
/// megabyte for a message's answers each time. After every conversation both are put back to
/// how they started, and the registers are read to show that they are.
class Line {
 public:
  Line() : session_(Table(), device_, [this](std::string_view response) { Take(response); }) {}

  /// The pieces in order, then a newline that ends the last message, then reads of the error
  /// queue until it is empty; every response kept.
  const Transcript &Record(const std::vector<std::string_view> &pieces) {
    transcript_.Clear();
    mode_ = Mode::kRecording;
    Converse(pieces);
    return transcript_;
  }
  /// The same for other pieces: each response must be the recorded one, in the same place.
  void Repeat(const std::vector<std::string_view> &pieces) {
    mode_ = Mode::kRepeating;
    Converse(pieces);
    FUZZ_CHECK(taken_ == transcript_.Count());
  }

 private:
  enum class Mode { kRecording, kRepeating, kResetting };

  void Converse(const std::vector<std::string_view> &pieces) {
    taken_ = 0;
    for (const std::string_view piece : pieces) session_.Receive(piece);
    session_.Receive("\n");
    FUZZ_CHECK(!session_.Waiting());
    if (mode_ == Mode::kRecording) transcript_.queueReadsFrom = taken_;
    FUZZ_CHECK(taken_ == transcript_.queueReadsFrom);
    ReadQueueUntilEmpty();
    Reset();
  }

  /// The queue holds at most its capacity; the read after that must find it empty.
  void ReadQueueUntilEmpty() {
    for (size_t read = 0; read <= scpi::ErrorQueue::kCapacity; ++read) {
      session_.Receive("SYST:ERR?\n");
      FUZZ_CHECK(taken_ == transcript_.queueReadsFrom + read + 1);
      if (transcript_.Response(taken_ - 1) == "0,\"No error\"\n") return;
    }
    FUZZ_CHECK(false && "the error queue did not empty");
  }

  void Reset() {
    mode_ = Mode::kResetting;
    device_ = ImmediateDevice();
    // *STB? first: later in the message the answers before it would count as one waiting.
    session_.Receive(
        "*CLS;*ESE 0;*SRE 0;:STAT:PRES;"
        "*STB?;*ESR?;*ESE?;*SRE?;:STAT:OPER?;:STAT:OPER:COND?;:STAT:OPER:ENAB?\n");
    FUZZ_CHECK(registers_ == "0;0;0;0;0;0;0\n");
  }

  void Take(std::string_view response) {
    switch (mode_) {
      case Mode::kRecording:
        transcript_.text += response;
        transcript_.ends.push_back(transcript_.text.size());
        break;
      case Mode::kRepeating:
        FUZZ_CHECK(taken_ < transcript_.Count() && response == transcript_.Response(taken_));
        break;
      case Mode::kResetting:
        registers_ = response;
        return;
    }
    ++taken_;
  }

  ImmediateDevice device_;
  scpi::Session session_;
  Transcript transcript_;
  Mode mode_ = Mode::kRecording;
  size_t taken_ = 0;  // responses of this conversation so far
  std::string registers_;
};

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

void CheckResponses(const Transcript &transcript) {
  for (size_t i = 0; i < transcript.Count(); ++i) {
    const std::string_view response = transcript.Response(i);
    FUZZ_CHECK(OneResponseMessage(response));
    FUZZ_CHECK(response.size() <= scpi::Session::kMaxResponseSize + 1);
    if (i >= transcript.queueReadsFrom) FUZZ_CHECK(WellFormedError(response));
  }
}

}  // namespace

/// A freed block stays poisoned until this much more has been freed after it, more than ten times
/// what one input frees, so that a use after free within an input is still caught. The default
/// (256 MB) sends every block of the answers through that much fresh memory, whose first touch
/// costs more than all the rest of a conversation.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=64"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static const std::string longestInput = "-max_len=" + std::to_string(kLongestInput);
  // A message of many BIG? takes as long as tens of other inputs: the fuzzer gives such inputs
  // less of its time.
  AddDefaultFlags(argc, argv, {longestInput.c_str(), "-entropic_scale_per_exec_time=1"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes =
      Expand(std::string_view(reinterpret_cast<const char *>(data), size));
  static Line line;
  CheckResponses(line.Record({bytes}));
  const size_t cut = CutAt(bytes);
  line.Repeat({bytes.substr(0, cut), bytes.substr(cut)});
  return 0;
}
