// Program messages: units, resolved headers and typed parameters, or the syntax error.
#include "scpi/program_message.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

namespace {

using scpi::Error;
using scpi::ParseMessage;
using Kind = scpi::Parameter::Kind;

/// A message and what it reads as: each unit's header text with its parameters, as
/// "HEADER p1 p2" with numbers as N<value>[suffix], keywords as C<word>, strings as S<text>,
/// blocks as B<length>.
struct MessageCase {
  const char *name;
  std::string message;
  std::vector<std::string> units;
  Error error;
};

// Numbers go through std::to_string, which prints six decimals (N100.000000), followed by p.text,
// which for a number holds its suffix as written (MHz). A block shows only its length, since its
// bytes may be anything.
std::string Describe(const scpi::MessageUnit &unit) {
  std::string text = scpi::HeaderText(unit);
  for (const scpi::Parameter &p : unit.parameters) {
    switch (p.kind) {
      case Kind::kNumber:
        text += " N" + std::to_string(p.number) + p.text;
        break;
      case Kind::kCharacter:
        text += " C" + p.text;
        break;
      case Kind::kString:
        text += " S" + p.text;
        break;
      case Kind::kBlock:
        text += " B" + std::to_string(p.text.size());
        break;
    }
  }
  return text;
}

// '24 e +8' is 2.4e9, with white space inside the exponent. #H1f, #Q17 and #b101 are 31, 15 and 5,
// and 'a''b' gives a'b. In #15ab;cd, the 1 says the length has one digit and the 5 that five bytes
// follow, so the ';' is data. STOP 2 is read under SOUR:FREQ, the path of the unit before it. *OPC
// leaves that path alone, while a leading ':' returns to the root.
const MessageCase kMessages[] = {
    {"empty message", "", {}, Error::kNone},
    {"common query", "*IDN?", {"*IDN?"}, Error::kNone},
    {"header with number", "FREQ 100", {"FREQ N100.000000"}, Error::kNone},
    {"suffix after space", "FREQ 2.5 MHz", {"FREQ N2.500000MHz"}, Error::kNone},
    {"suffix joined", "POW -10.5DBM", {"POW N-10.500000DBM"}, Error::kNone},
    {"exponent", "FREQ 2.4E9", {"FREQ N2400000000.000000"}, Error::kNone},
    {"exponent with spaces and sign", "FREQ 24 e +8", {"FREQ N2400000000.000000"}, Error::kNone},
    {"leading point and plus", "X +.5", {"X N0.500000"}, Error::kNone},
    {"hex, octal, binary",
     "*ESE #H1f,#Q17,#b101",
     {"*ESE N31.000000 N15.000000 N5.000000"},
     Error::kNone},
    {"keyword and string", "LIST:FREQ MAX,'a''b',\"c\"", {"LIST:FREQ CMAX Sa'b Sc"}, Error::kNone},
    {"block holding a semicolon", "X #15ab;cd;Y", {"X B5", "Y"}, Error::kNone},
    {"path carries to the next unit",
     "SOUR:FREQ:STAR 1;STOP 2",
     {"SOUR:FREQ:STAR N1.000000", "SOUR:FREQ:STOP N2.000000"},
     Error::kNone},
    {"common command keeps the path",
     "FREQ:STAR 1;*OPC;STOP 2",
     {"FREQ:STAR N1.000000", "*OPC", "FREQ:STOP N2.000000"},
     Error::kNone},
    {"colon goes back to the root",
     "FREQ:STAR 1;:POW -3",
     {"FREQ:STAR N1.000000", "POW N-3.000000"},
     Error::kNone},
    {"empty units skipped", ";;*RST; ;", {"*RST"}, Error::kNone},
    {"tabs as white space", "FREQ\t1", {"FREQ N1.000000"}, Error::kNone},
    {"units before a syntax error stay", "*RST;FREQ 1,", {"*RST"}, Error::kSyntax},
    {"garbage bytes", "\x01\xff\x80", {}, Error::kSyntax},
    {"mnemonic longer than twelve", "ABCDEFGHIJKLM 1", {}, Error::kSyntax},
    {"missing space before parameter", "FREQ,1", {}, Error::kSyntax},
    {"unclosed string", "X 'abc", {}, Error::kSyntax},
    {"block shorter than its length", "X #210abc", {}, Error::kSyntax},
    {"sign without digits", "FREQ -", {}, Error::kSyntax},
    {"double colon", "FREQ::CW 1", {}, Error::kSyntax},
    {"bad hex digit", "*ESE #HZZ", {}, Error::kSyntax},
};

class MessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageTest, ReadsAsExpected) {
  const MessageCase &c = GetParam();
  const scpi::ParsedMessage parsed = ParseMessage(c.message);
  std::vector<std::string> units;
  for (const auto &unit : parsed.units) units.push_back(Describe(unit));
  EXPECT_EQ(units, c.units);
  EXPECT_EQ(parsed.error, c.error) << parsed.detail;
  // The detail explains any error and is empty only when there is none.
  EXPECT_EQ(parsed.detail.empty(), c.error == Error::kNone) << parsed.detail;
}

// gtest parameter names may hold only letters, digits and underscores, so every other character of
// a case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Messages, MessageTest, testing::ValuesIn(kMessages), [](const auto &info) {
  std::string name = info.param.name;
  for (char &ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(MessageDetail, ShowsTheTextWhereTheErrorLiesWithoutQuotesOrControls) {
  // The error lies at the unclosed string, so the detail starts at its quote. Both the quote and
  // the \x01 show as '?'.
  const scpi::ParsedMessage parsed = ParseMessage("FREQ 1;POW \"x\x01");
  EXPECT_EQ(parsed.error, Error::kSyntax);
  EXPECT_EQ(parsed.detail, "at '?x?'");
}

TEST(MessageNumbers, MagnitudeBeyondDoubleReadsAsInfinity) {
  // Parsing accepts the overflow and keeps -HUGE_VAL; it is ToNumber that refuses 1e999 as out of
  // range.
  const scpi::ParsedMessage parsed = ParseMessage("POW -1e999");
  ASSERT_EQ(parsed.units.size(), 1u);
  EXPECT_EQ(parsed.units[0].parameters[0].number, -HUGE_VAL);
}

}  // namespace
