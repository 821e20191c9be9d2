// A connection's conversation with a small fake device: answers, the error queue, the status
// model, waits for the device and for operations, and input limits.
#include "scpi/session.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using scpi::Error;
using scpi::Form;
using scpi::Result;

// The id each row below carries, read back by FakeDevice::Execute through row.id.
enum FakeCommand { kFrequency, kIdentify, kSlow, kStart, kBroken, kBig, kVoid, kGone };

constexpr scpi::CommandRow kFakeRows[] = {
    {"[SOURce:]FREQuency[:CW]", Form::kBoth, kFrequency},
    {"*IDN", Form::kQuery, kIdentify},
    {"SLOW", Form::kSet, kSlow},
    {"INITiate", Form::kSet, kStart},
    {"BROKen", Form::kSet, kBroken},
    {"BIG", Form::kQuery, kBig},
    {"VOID", Form::kQuery, kVoid},
    {"GONE", Form::kQuery, kGone},
};

/// Holds a frequency; SLOW finishes only when the test says so; INIT starts an operation that
/// runs until the test ends it; BROKen fails as a lost instrument does; VOID? answers an empty
/// text and GONE? has nothing to answer.
class FakeDevice : public scpi::Device {
 public:
  // Every command but SLOW calls `done` before returning, so its answer is already in the output
  // when Receive returns. SLOW keeps `done` in `slow`, and the session waits until the test calls
  // it. `later` is kept from the last command executed, for errors that arrive after it finished.
  // BROKen has no case and reaches the default hardware failure.
  void Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit, const scpi::Caller &,
               std::function<void(Result)> done, std::function<void(Result)> later) override {
    laterError = std::move(later);
    switch (row.id) {
      case kFrequency:
        if (unit.query) return done(Result::Answer(std::to_string(frequency)));
        if (unit.parameters.size() != 1) return done(Result::Fail(Error::kMissingParameter, ""));
        // The number is cut to an int, so FREQ? answers 5, not 5.000000.
        frequency = static_cast<int>(unit.parameters[0].number);
        return done(Result::Done());
      case kIdentify:
        return done(Result::Answer("Maker,Model,1,1.0"));
      case kSlow:
        slow = std::move(done);
        return;
      case kStart:
        running = true;
        return done(Result::Done());
      case kBig:
        return done(Result::Answer(std::string(4096, 'x')));
      case kVoid:
        return done(Result::Answer(""));
      case kGone:
        return done(Result::Fail(Error::kSettingsConflict, "nothing set"));
      default:
        return done(Result::Fail(Error::kHardware, "write failed"));
    }
  }
  bool OperationPending() const override { return running; }
  std::uint16_t OperationCondition() const override {
    return running ? scpi::kOperationSweeping : 0;
  }
  std::uint16_t QuestionableCondition() const override { return questionable; }

  int frequency = 0;
  bool running = false;
  std::uint16_t questionable = 0;
  std::function<void(Result)> slow;
  std::function<void(Result)> laterError;
};

class SessionTest : public testing::Test {
 protected:
  /// Sends `text` and returns all that came back meanwhile.
  std::string Exchange(std::string_view text) {
    // Cleared first so only this Receive's output is returned. Output written later by a
    // completion stays in output_ for Taken().
    output_.clear();
    session_->Receive(text);
    return output_;
  }
  std::string Taken() { return std::exchange(output_, {}); }

  // Declared before session_, which is built from them, so both exist before it and are destroyed
  // after it.
  const scpi::CommandTable table_{kFakeRows};
  FakeDevice device_;
  std::string output_;
  std::unique_ptr<scpi::Session> session_ = std::make_unique<scpi::Session>(
      table_, device_, [this](std::string_view text) { output_.append(text); });
};

/// A conversation: what is sent in one go, and everything that comes back.
struct ConversationCase {
  const char *name;
  std::string sent;
  std::string answered;
};

// Answers of one message are joined by ';' and end in one '\n'. *CLS? is a command error that
// drops the SYST:ERR? after it. 48 is 32 for the undefined header plus 16 for BROKen's failure,
// cleared by the first *ESR?. 36 is 32, the event summary *ESE 32 enables, plus 4 for the
// non-empty error queue. 100 adds 64, the summary that *SRE 32 enables. The 16 in *IDN?;*STB?
// marks an answer waiting.
const ConversationCase kConversations[] = {
    {"one query", "*IDN?\n", "Maker,Model,1,1.0\n"},
    {"answers of one message joined", "FREQ 5;FREQ?;*IDN?\n", "5;Maker,Model,1,1.0\n"},
    {"each message its own line", "FREQ 7\nFREQ?\nfreq?\n", "7\n7\n"},
    {"CR LF ends a message too", "FREQ 3\r\nFREQ?\r\n", "3\n"},
    {"no answer before the newline", "FREQ?", ""},
    {"undefined header", "BOGUS\nSYST:ERR?\nSYST:ERR?\n",
     "-113,\"Undefined header;BOGUS\"\n0,\"No error\"\n"},
    {"query form that does not exist", "*CLS?;SYST:ERR?\n", ""},
    {"suffix 1 on the device's and the session's nodes", "SOUR1:FREQ1 4;FREQ?;:SYST1:ERR1?\n",
     "4;0,\"No error\"\n"},
    {"header suffix out of range, as typed", "sour2:FREQ 4\nSTAT:OPER3?\nSYST:ERR?;ERR?\n",
     "-114,\"Header suffix out of range;sour2:FREQ\";-114,\"Header suffix out of "
     "range;STAT:OPER3?\"\n"},
    {"command error discards the rest", "FREQ 1;BOGUS;FREQ 2\nFREQ?;SYST:ERR:COUN?\n", "1;1\n"},
    {"execution error goes on", "BROK;FREQ?\nSYST:ERR?\n",
     "0\n-240,\"Hardware error;write failed\"\n"},
    {"syntax error after good units", "FREQ 9;FREQ?;FREQ ,\nSYST:ERR?\n",
     "9\n-102,\"Syntax error;at ','\"\n"},
    {"missing parameter", "*ESE\nSYST:ERR?\n", "-109,\"Missing parameter;*ESE\"\n"},
    {"parameter not allowed", "*CLS 1\nSYST:ERR?\n", "-108,\"Parameter not allowed;*CLS\"\n"},
    {"register out of range", "*SRE 256\nSYST:ERR?\n",
     "-222,\"Data out of range;256 lies outside 0 to 255\"\n"},
    {"event status by class", "BOGUS\nBROK\n*ESR?;*ESR?\n", "48;0\n"},
    {"status byte: queue and enabled event", "BOGUS\n*ESE 32;*STB?\n", "36\n"},
    {"service request summary", "BOGUS\n*ESE 32;*SRE 32;*STB?;*SRE?;*ESE?\n", "100;32;32\n"},
    {"message available while answers wait", "*IDN?;*STB?\n", "Maker,Model,1,1.0;16\n"},
    {"clear status", "BOGUS\n*CLS;*STB?;SYST:ERR?\n", "0;0,\"No error\"\n"},
    {"operation complete at once", "*OPC;*ESR?;*OPC?\n", "1;1\n"},
    {"version", "SYST:VERS?\n", "1999.0\n"},
    {"operation enable", "STAT:OPER:ENAB 8;ENAB?;:STAT:PRES;:STAT:OPER:ENAB?\n", "8;0\n"},
};

// A fresh session per case, so no error, register or wait carries over. The frequency is reset
// too, since device_ is shared.
TEST_F(SessionTest, Conversations) {
  for (const ConversationCase &c : kConversations) {
    device_.frequency = 0;
    session_ = std::make_unique<scpi::Session>(
        table_, device_, [this](std::string_view text) { output_.append(text); });
    EXPECT_EQ(Exchange(c.sent), c.answered) << c.name;
  }
}

// Twenty errors go into a queue that holds 16. The count is 16, the first 15 read are BOGUS0 to
// BOGUS14 in order, and the 16th is -350 in place of the newer ones. After that the queue is
// empty.
TEST_F(SessionTest, FullQueueKeepsTheOldestAndEndsInOverflow) {
  std::string sent;
  for (int i = 0; i < 20; ++i) sent += "BOGUS" + std::to_string(i) + "\n";
  Exchange(sent);
  EXPECT_EQ(Exchange("SYST:ERR:COUN?\n"), "16\n");
  EXPECT_EQ(Exchange("SYST:ERR?\n"), "-113,\"Undefined header;BOGUS0\"\n");
  for (int i = 1; i < 15; ++i) Exchange("SYST:ERR?\n");
  EXPECT_EQ(Exchange("SYST:ERR?\n"), "-350,\"Queue overflow\"\n");
  EXPECT_EQ(Exchange("SYST:ERR:COUN?\n"), "0\n");
}

TEST_F(SessionTest, OverlongMessageIsDroppedWholeAndTheNextOneServed) {
  const std::string chunk(8192, 'A');
  // 128 × 8192 = 1048576 bytes, far over the 65536-byte limit, yet one -363 is queued once the
  // leading newline ends the message, and the *IDN? after it is answered.
  for (int i = 0; i < 128; ++i) Exchange(chunk);  // 1 MiB with no newline
  EXPECT_EQ(Exchange("\n*IDN?\nSYST:ERR?;:SYST:ERR?\n"),
            "Maker,Model,1,1.0\n-363,\"Input buffer overrun;a message is longer than 65536 "
            "bytes\";0,\"No error\"\n");
}

// The overrun is an error of the long message, so it takes its turn after the messages received
// before it, even those still waiting for the device: a *CLS among them must not clear it.
TEST_F(SessionTest, OverlongMessageErrorIsQueuedInItsTurn) {
  const std::string overlong(scpi::Session::kMaxMessageSize + 1, 'A');
  EXPECT_EQ(Exchange("BOGUS\n" + overlong + "\nSYST:ERR?;:SYST:ERR?\n"),
            "-113,\"Undefined header;BOGUS\";-363,\"Input buffer overrun;a message is longer "
            "than 65536 bytes\"\n");
  // SLOW holds the *CLS and the overlong message behind it. Once SLOW is done, the *CLS runs
  // before the overrun is queued, so one error remains.
  EXPECT_EQ(Exchange("SLOW\n*CLS\n" + overlong + "\n"), "");
  ASSERT_TRUE(device_.slow);
  std::exchange(device_.slow, {})(Result::Done());
  EXPECT_EQ(Exchange("SYST:ERR:COUN?\n"), "1\n");
}

TEST_F(SessionTest, MessageOfExactlyTheLimitIsTaken) {
  // 6 + 65530 spaces = 65536 bytes before the newline, exactly the limit, and no error is queued.
  std::string message = "FREQ 4" + std::string(scpi::Session::kMaxMessageSize - 6, ' ');
  EXPECT_EQ(Exchange(message + "\nFREQ?;SYST:ERR:COUN?\n"), "4;0\n");
}

TEST_F(SessionTest, MessagesWaitForASlowDeviceInOrder) {
  // SLOW blocks the rest of its message and both messages after it. When it finishes they run in
  // order, giving 1 for the first FREQ?, then 2 and 2.
  EXPECT_EQ(Exchange("FREQ 1;SLOW;FREQ?\nFREQ 2;FREQ?\n"), "");
  EXPECT_TRUE(session_->Waiting());
  EXPECT_EQ(Exchange("FREQ?\n"), "");
  ASSERT_TRUE(device_.slow);
  std::exchange(device_.slow, {})(Result::Done());
  EXPECT_EQ(Taken(), "1\n2\n2\n");
  EXPECT_FALSE(session_->Waiting());
}

TEST_F(SessionTest, OperationCompleteQueryAnswersWhenTheOperationEnds) {
  // INIT sets running, so *OPC? waits and *IDN? waits behind it. The wait ends only when
  // OperationChanged is called after running turns false.
  EXPECT_EQ(Exchange("INIT;*OPC?\n*IDN?\n"), "");
  EXPECT_TRUE(session_->Waiting());
  session_->OperationChanged();  // still running: nothing changes
  EXPECT_EQ(Taken(), "");
  device_.running = false;
  session_->OperationChanged();
  EXPECT_EQ(Taken(), "1\nMaker,Model,1,1.0\n");
}

TEST_F(SessionTest, OperationCompleteCommandAndOperationEventsLatch) {
  Exchange("INIT;*OPC\n");
  session_->OperationChanged();
  // The operation complete bit, 1, is not set while the sweep runs, and the condition shows 8 for
  // kOperationSweeping.
  EXPECT_EQ(Exchange("*ESR?;STAT:OPER:COND?\n"), "0;8\n");
  Exchange("*WAI\n");
  EXPECT_TRUE(session_->Waiting());
  device_.running = false;
  session_->OperationChanged();
  EXPECT_FALSE(session_->Waiting());
  // The ended operation sets *ESR? bit 1 and drops the condition to 0. STAT:OPER? keeps the
  // latched 8, and reading it clears it to 0.
  EXPECT_EQ(Exchange("*ESR?;STAT:OPER:COND?;:STAT:OPER?;:STAT:OPER?\n"), "1;0;8;0\n");
}

TEST_F(SessionTest, DeviceFinishingAfterTheSessionEndedIsHarmless) {
  Exchange("SLOW\n");
  // The session is destroyed while the device still holds its completion; calling the completion
  // afterwards must write nothing.
  std::function<void(Result)> late = std::exchange(device_.slow, {});
  session_.reset();
  late(Result::Done());
  EXPECT_EQ(output_, "");
}

TEST_F(SessionTest, LaterErrorsReachTheQueueOfTheSessionThatStartedTheWork) {
  Exchange("INIT\n");
  ASSERT_TRUE(device_.laterError);
  device_.laterError(Result::Fail(Error::kHardware, "sweep stopped"));
  // A later error is queued as -240 and sets event bit 16, the bit BROKen's failure also set. Once
  // the session is gone, the same callback must reach nothing.
  EXPECT_EQ(Exchange("SYST:ERR?;*ESR?\n"), "-240,\"Hardware error;sweep stopped\";16\n");
  std::function<void(Result)> late = device_.laterError;
  session_.reset();
  late(Result::Fail(Error::kHardware, "after the end"));  // nothing left to reach
}

TEST_F(SessionTest, ErrorsAreReportedForTheLog) {
  std::vector<std::string> logged;
  // onError receives each queued entry as SYST:ERR? would show it. The *IDN? is dropped by NOPE's
  // command error, so one entry is logged.
  session_->onError = [&](std::string_view entry) { logged.emplace_back(entry); };
  Exchange("NOPE;*IDN?\n");
  EXPECT_EQ(logged, std::vector<std::string>{"-113,\"Undefined header;NOPE\""});
}

}  // namespace

namespace {

TEST_F(SessionTest, AnswersOfOneMessageStayBounded) {
  std::string message = "BIG?";
  // 301 answers of 4096 bytes make 1232896 bytes, over 1 MiB (1048576). The answers of the whole
  // message are dropped and -223 is queued.
  for (int i = 0; i < 300; ++i) message += ";BIG?";  // 1.2 MB of answers
  EXPECT_EQ(Exchange(message + "\n"), "") << "answers dropped, not cut off";
  EXPECT_EQ(Exchange("SYST:ERR?\n"),
            "-223,\"Too much data;the answers of one message exceed 1 MiB\"\n");
}

TEST_F(SessionTest, EveryQueryKeepsItsPlaceInTheAnswer) {
  // One that fails answers not-a-number in its place, its error queued; an empty answer is one.
  EXPECT_EQ(Exchange("FREQ 3;FREQ?;GONE?;FREQ?\n"), "3;9.91E+37;3\n");
  EXPECT_EQ(Exchange("SYST:ERR?\n"), "-221,\"Settings conflict;nothing set\"\n");
  // An empty answer still takes its place, so two VOID? answers give only the ';' between them.
  EXPECT_EQ(Exchange("VOID?\n"), "\n");
  EXPECT_EQ(Exchange("VOID?;VOID?\n"), ";\n");
  // A command error still drops the rest of its message.
  EXPECT_EQ(Exchange("FREQ?;NOPE?;FREQ?\n"), "3\n");
}

TEST_F(SessionTest, HeaderListNamesEveryRowWithItsForms) {
  const std::string list = Exchange("SYST:HELP:HEAD?\n");
  // Query-only rows carry /qonly/, set-only rows /nquery/, and rows with both forms no mark. The
  // session's own rows, such as STATus and SYSTem:HELP, are listed with the device's.
  for (const char *line : {"\n*IDN?/qonly/\n", "\nSLOW/nquery/\n", "\n[SOURce:]FREQuency[:CW]\n",
                           "\nSTATus:QUEStionable:ENABle\n", "\nSYSTem:HELP:HEADers?/qonly/\n"}) {
    EXPECT_NE(list.find(line), std::string::npos) << line << " missing from:\n" << list;
  }
  // The list is a definite-length block: byte 1 is the count of length digits and the next digits
  // are the length. The length covers everything after them but the final newline.
  const std::size_t digits = static_cast<std::size_t>(list.at(1) - '0');
  EXPECT_EQ(std::stoul(list.substr(2, digits)), list.size() - 2 - digits - 1) << "block length";
}

TEST_F(SessionTest, QuestionableConditionLatchesAndSummarises) {
  device_.questionable = scpi::kQuestionablePower;
  // kQuestionablePower reads as 8. With it enabled, the condition reads 8 and the event latches 8,
  // which the first read clears to 0.
  EXPECT_EQ(Exchange("STAT:QUES:ENAB 8;COND?;:STAT:QUES?;:STAT:QUES?\n"), "8;8;0\n");
  device_.questionable = 0;
  EXPECT_EQ(Exchange("STAT:QUES:COND?\n"), "0\n");
  device_.questionable = scpi::kQuestionablePower;
  session_->OperationChanged();
  // After the condition rises again and OperationChanged is called, *STB? shows 8 and the event is
  // latched again. STAT:PRES then sets the enable back to 0.
  EXPECT_EQ(Exchange("*STB?;:STAT:QUES?;:STAT:PRES;:STAT:QUES:ENAB?\n"), "8;8;0\n");
}

}  // namespace

namespace {

// The way out of a wait that will not end: an *OPC? for an operation that runs until another
// client stops it.
TEST_F(SessionTest, DeviceClearDropsAWaitForAnOperationAndWhatWaitsBehindIt) {
  // FREQ 6 has no newline yet. After the clear FREQ? still answers 0, so FREQ 5 waiting in line
  // and the unfinished FREQ 6 were both dropped.
  EXPECT_EQ(Exchange("INIT;*OPC?\nFREQ 5\nFREQ 6"), "");
  ASSERT_TRUE(session_->Waiting());
  session_->DeviceClear();
  EXPECT_FALSE(session_->Waiting());
  EXPECT_FALSE(session_->Busy());
  EXPECT_EQ(Exchange("*IDN?;FREQ?\n"), "Maker,Model,1,1.0;0\n") << "its own answers, at once";
  output_.clear();
  device_.running = false;
  session_->OperationChanged();
  EXPECT_EQ(Taken(), "") << "the *OPC? dropped never answers";
  EXPECT_EQ(Exchange("*OPC?\n"), "1\n");
}

TEST_F(SessionTest, DeviceClearIgnoresTheDevicesLateCompletionButKeepsItsLaterErrors) {
  // The clear comes while SLOW holds its message. FREQ 3, sent after the clear, runs at once. When
  // SLOW's old completion arrives, FREQ 9 and both *IDN? answers are gone, so FREQ? reads 3.
  EXPECT_EQ(Exchange("*IDN?;SLOW;FREQ 9;FREQ?\n*IDN?\n"), "");
  ASSERT_TRUE(device_.slow);
  session_->DeviceClear();
  EXPECT_EQ(Exchange("FREQ 3\n"), "");
  std::exchange(device_.slow, {})(Result::Done());
  EXPECT_EQ(Taken(), "") << "the answers gathered before the clear are dropped";
  // The device kept laterError across the clear, and it still reaches this session's queue.
  device_.laterError(Result::Fail(Error::kHardware, "after the clear"));
  EXPECT_EQ(Exchange("FREQ?;SYST:ERR?\n"), "3;-240,\"Hardware error;after the clear\"\n");
}

TEST_F(SessionTest, DeviceClearKeepsTheErrorQueueAndTheStatusRegisters) {
  Exchange("BOGUS\n*ESE 36;*SRE 32;STAT:OPER:ENAB 8\nINIT;*OPC;*WAI\n");
  ASSERT_TRUE(session_->Waiting());
  session_->DeviceClear();
  device_.running = false;
  session_->OperationChanged();
  // ESR reads 32, the undefined header's bit, without the operation complete bit 1. The enables
  // 36, 32 and 8, the latched operation event 8 and the queued error all survive the clear.
  EXPECT_EQ(Exchange("*ESE?;*SRE?;STAT:OPER:ENAB?;:STAT:OPER?;*ESR?;:SYST:ERR?\n"),
            "36;32;8;8;32;-113,\"Undefined header;BOGUS\"\n")
      << "the *OPC armed before the clear sets no operation complete bit";
}

}  // namespace
