// Header lookup: long and short forms in any case, optional nodes, alternatives, query forms;
// the short header a pattern is known by.
#include "scpi/command_table.h"

#include <gtest/gtest.h>

namespace {

using scpi::CommandRow;
using scpi::Form;

constexpr CommandRow kRows[] = {
    {"[SOURce:]FREQuency[:CW|:FIXed]", Form::kBoth, 1},
    {"[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]", Form::kBoth, 2},
    {"SYSTem:ERRor[:NEXT]", Form::kQuery, 3},
    {"*RST", Form::kSet, 4},
    {"INITiate[:IMMediate]", Form::kSet, 5},
    {"INITiate:CONTinuous", Form::kBoth, 6},
};

struct LookupCase {
  const char *message;
  int id;  // 0: no row
};

const LookupCase kLookups[] = {
    {"FREQ 1", 1},
    {"freq 1", 1},
    {"FREQUENCY 1", 1},
    {"Frequency:Cw 1", 1},
    {"SOUR:FREQ:FIX 1", 1},
    {"SOURCE:FREQUENCY:FIXED?", 1},
    {"POW -3", 2},
    {"POW:AMPL -3", 2},
    {"SOUR:POW:LEV:IMM:AMPL -3", 2},
    {"POW:IMM -3", 2},
    {"SYST:ERR?", 3},
    {"SYST:ERR:NEXT?", 3},
    {"*rst", 4},
    {"INIT", 5},
    {"INIT:IMM", 5},
    {"INIT:CONT ON", 6},
    {"INIT:CONT?", 6},
    // Neither form: an in-between length, a node out of order, one node too many, a wrong form.
    {"FREQU 1", 0},
    {"FRE 1", 0},
    {"CW:FREQ 1", 0},
    {"FREQ:CW:CW 1", 0},
    {"POW:AMPL:LEV -3", 0},
    {"SYST:ERR", 0},
    {"*RST?", 0},
    {"INIT?", 0},
    {"SOUR", 0},
};

TEST(CommandTable, FindsTheRowOfEachHeaderForm) {
  const scpi::CommandTable table(kRows);
  for (const LookupCase &c : kLookups) {
    const scpi::ParsedMessage parsed = scpi::ParseMessage(c.message);
    ASSERT_EQ(parsed.units.size(), 1u) << c.message;
    const CommandRow *row = table.Find(parsed.units[0]);
    EXPECT_EQ(row == nullptr ? 0 : row->id, c.id) << c.message;
  }
}

/// A header with numeric suffixes on its nodes: the row it finds, and whether a row would match
/// but for a suffix other than 1.
struct SuffixCase {
  const char *message;
  int id;  // 0: no row
  bool outOfRange;
};

const SuffixCase kSuffixes[] = {
    // Suffix 1 is the node itself, on every node and in any case.
    {"SOUR1:FREQ 1", 1, false},
    {"SOURCE1:FREQUENCY1:CW1 1", 1, false},
    {"sour1:freq1?", 1, false},
    {"FREQ:FIX1 1", 1, false},
    {"POW1:LEV1:IMM1:AMPL1 -3", 2, false},
    {"SYST1:ERR1:NEXT1?", 3, false},
    {"INIT1:CONT1 ON", 6, false},
    {"SOUR01:FREQ 1", 1, false},
    // Any other suffix on a node that would otherwise match is out of range.
    {"SOUR2:FREQ 1", 0, true},
    {"FREQ0 1", 0, true},
    {"SOUR:FREQ:CW3 1", 0, true},
    {"INIT9", 0, true},
    {"SYST:ERR999999999?", 0, true},
    // A header undefined with or without its suffix stays undefined; common commands take none.
    {"FREQU1 1", 0, false},
    {"CW1:FREQ 1", 0, false},
    {"SYST2:ERR", 0, false},
    {"INIT2?", 0, false},
    {"*RST1", 0, false},
    {"*RST2", 0, false},
};

TEST(CommandTable, NodesTakeTheNumericSuffixOneOnly) {
  const scpi::CommandTable table(kRows);
  for (const SuffixCase &c : kSuffixes) {
    const scpi::ParsedMessage parsed = scpi::ParseMessage(c.message);
    ASSERT_EQ(parsed.units.size(), 1u) << c.message;
    const CommandRow *row = table.Find(parsed.units[0]);
    EXPECT_EQ(row == nullptr ? 0 : row->id, c.id) << c.message;
    EXPECT_EQ(table.SuffixOutOfRange(parsed.units[0]), c.outOfRange) << c.message;
  }
}

TEST(CommandTable, ShortHeaderLeavesOutOptionalNodesAndFurtherAlternatives) {
  const std::pair<const char *, const char *> kCases[] = {
      {"[SOURce:]LIST:FREQuency", "LIST:FREQ"},
      {"[SOURce:]FREQuency[:CW|:FIXed]", "FREQ"},
      {"[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]", "POW"},
      {"SYSTem:ERRor[:NEXT]", "SYST:ERR"},
      {"*IDN", "*IDN"},
      {"LIST", "LIST"},
      {"ROUTe:PATH|CHANnel:OPEN", "ROUT:PATH:OPEN"},
      {"TRIGger[:SEQuence", "TRIG"},  // an unclosed bracket ends the header
  };
  for (const auto &[pattern, header] : kCases) {
    EXPECT_EQ(scpi::ShortHeader(pattern), header) << pattern;
  }
}

}  // namespace
