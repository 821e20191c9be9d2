// command_table.h - a table of command headers in their documented form and the lookup of a
// header as typed.
//
// A pattern names each node in its long form with the short form in capitals
// ("FREQuency"); a node in brackets may be left out ("[SOURce:]FREQuency"); '|' separates
// alternatives ("[:CW|:FIXed]"). A typed node matches when it is the short or the long form,
// in any case: FREQ, freq, FREQUENCY, but not FREQU. Each typed node but a common command's may
// carry the numeric suffix 1 ("SOUR1:FREQ"), which is the node itself.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/program_message.h"

namespace scpi {

/// Which forms of a header exist: the command, the query, or both.
enum class Form { kSet, kQuery, kBoth };

struct CommandRow {
  std::string_view pattern;  // "[SOURce:]FREQuency[:CW|:FIXed]", "*IDN"
  Form form;
  int id;  // what the table's owner acts on
};

/// The header a pattern is known by in messages: the short form of each node, the optional
/// ones left out, the first of alternatives ("[SOURce:]LIST:FREQuency" gives "LIST:FREQ").
std::string ShortHeader(std::string_view pattern);

class CommandTable {
 public:
  /// Compiles every row's pattern once. The rows must outlive the table.
  explicit CommandTable(std::span<const CommandRow> rows);

  /// The first row whose pattern matches the unit's header and allows its form (query or not).
  /// \returns null when none does.
  const CommandRow *Find(const MessageUnit &unit) const;
  /// Whether a row Find did not give would match the header but for a numeric suffix other
  /// than 1 on one of its nodes ("SOUR2:FREQ"): -114 rather than -113.
  bool SuffixOutOfRange(const MessageUnit &unit) const;
  /// Every row, in the table's order (for a list of the headers).
  std::span<const CommandRow> rows() const { return rows_; }

 private:
  struct Mnemonic {
    std::string longForm;  // upper case
    std::size_t shortLength;
  };
  struct Node {
    bool optional = false;
    std::vector<Mnemonic> alternatives;
  };
  struct Entry {
    const CommandRow *row;
    std::vector<Node> nodes;
  };

  static std::vector<Node> Compile(std::string_view pattern);
  static bool NodeMatches(const Mnemonic &mnemonic, std::string_view typed, bool anySuffix);
  /// Whether the header matches the nodes; `anySuffix` lets a node carry any numeric suffix.
  static bool Matches(std::span<const Node> nodes, std::span<const std::string> header,
                      bool anySuffix);
  const CommandRow *FindMatching(const MessageUnit &unit, bool anySuffix) const;

  std::span<const CommandRow> rows_;
  std::vector<Entry> entries_;
};

}  // namespace scpi
