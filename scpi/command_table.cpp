/*
 * Turns each row's pattern into a list of nodes once, each node optional or not and holding its
 * upper-case alternatives. A typed header is then matched against them recursively, trying to skip
 * each optional node before consuming it. Find returns the first matching row in table order, with
 * only suffix 1 allowed. SuffixOutOfRange repeats the search accepting any suffix, to tell -114
 * from -113. ShortHeader builds the display form of a pattern without compiling it.
 */
#include "scpi/command_table.h"

#include <algorithm>

#include "scpi/mnemonic.h"

namespace scpi {
namespace {

bool Allows(Form form, bool query) {
  // kBoth allows either form; kQuery allows only queries and kSet only commands.
  return form == Form::kBoth || (form == Form::kQuery) == query;
}

bool IsForm(std::string_view typed, std::string_view longForm, std::size_t shortLength) {
  // `typed` is already upper case: only the whole long form or exactly the short form matches, so
  // FREQU fails.
  return typed == longForm || typed == longForm.substr(0, shortLength);
}

}  // namespace

std::string ShortHeader(std::string_view pattern) {
  std::string header;
  std::size_t at = 0;
  while (at < pattern.size()) {
    if (pattern[at] == '[') {  // an optional node: left out
      // Without a ']', find gives npos and the minimum with size()-1 puts `at` at the end, ending
      // the loop.
      at = std::min(pattern.find(']', at), pattern.size() - 1) + 1;
    } else if (pattern[at] == ':') {
      ++at;
    } else if (pattern[at] == '|') {  // a further alternative: the first stands
      // Skips to the next ':' or '[', so "FREQuency|FIXed" yields only "FREQ".
      at = std::min(pattern.find_first_of(":[", at), pattern.size());
    } else {
      const std::size_t end = std::min(pattern.find_first_of(":[|", at), pattern.size());
      const std::string_view word = pattern.substr(at, end - at);
      if (!header.empty()) header += ':';
      // Example: "[SOURce:]LIST:FREQuency" skips the bracket and gives "LIST", then ":FREQ".
      header.append(word.substr(0, ShortFormLength(word)));
      at = end;
    }
  }
  return header;
}

CommandTable::CommandTable(std::span<const CommandRow> rows) : rows_(rows) {
  // Each entry points into `rows`, which is why the rows must outlive the table.
  for (const CommandRow &row : rows) entries_.push_back({&row, Compile(row.pattern)});
}

// Splits at ':' outside brackets; a bracketed group is one optional node whose alternatives
// may each carry a leading ':'.
std::vector<CommandTable::Node> CommandTable::Compile(std::string_view pattern) {
  std::vector<Node> nodes;
  std::size_t at = 0;
  while (at < pattern.size()) {
    if (pattern[at] == ':') {
      ++at;
      continue;
    }
    Node node;
    std::size_t end = 0;
    if (pattern[at] == '[') {
      node.optional = true;
      end = pattern.find(']', at);
      ++at;
    } else {
      end = std::min(pattern.find_first_of(":[", at), pattern.size());
    }
    std::string_view group = pattern.substr(at, end - at);
    while (!group.empty()) {
      const std::size_t bar = std::min(group.find('|'), group.size());
      std::string_view word = group.substr(0, bar);
      // Example: "[:CW|:FIXed]" gives alternatives "CW" (short length 2) and "FIXED" (short length
      // 3), and "[SOURce:]" gives "SOURCE" with short length 4.
      if (word.starts_with(':')) word.remove_prefix(1);
      if (word.ends_with(':')) word.remove_suffix(1);
      node.alternatives.push_back({Upper(word), ShortFormLength(word)});
      group.remove_prefix(std::min(bar + 1, group.size()));
    }
    // For a bracketed node, steps past the ']'.
    at = node.optional ? end + 1 : end;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// A keyword that itself ends in digits is matched whole first; a common command ('*') takes no
// suffix.
bool CommandTable::NodeMatches(const Mnemonic &mnemonic, std::string_view typed, bool anySuffix) {
  const std::string upper = Upper(typed);
  if (IsForm(upper, mnemonic.longForm, mnemonic.shortLength)) return true;
  if (mnemonic.longForm.starts_with('*')) return false;
  // Example: "SOUR2" splits into "SOUR" with suffix 2. This is rejected unless anySuffix, while
  // plain "SOUR" has suffix 1 and passes either way.
  const SuffixedNode node = SplitSuffix(upper);
  return (anySuffix || node.suffix == 1) &&
         IsForm(node.keyword, mnemonic.longForm, mnemonic.shortLength);
}

bool CommandTable::Matches(std::span<const Node> nodes, std::span<const std::string> header,
                           bool anySuffix) {
  if (nodes.empty()) return header.empty();
  const Node &node = nodes.front();
  // Skipping the optional node is tried first. So header {"FREQ"} matches "[SOURce:]FREQuency"
  // with the SOURce node left out.
  if (node.optional && Matches(nodes.subspan(1), header, anySuffix)) return true;
  if (header.empty()) return false;
  return std::ranges::any_of(node.alternatives,
                             [&](const Mnemonic &mnemonic) {
                               return NodeMatches(mnemonic, header.front(), anySuffix);
                             }) &&
         Matches(nodes.subspan(1), header.subspan(1), anySuffix);
}

const CommandRow *CommandTable::FindMatching(const MessageUnit &unit, bool anySuffix) const {
  for (const Entry &entry : entries_) {
    if (Allows(entry.row->form, unit.query) && Matches(entry.nodes, unit.header, anySuffix)) {
      return entry.row;
    }
  }
  return nullptr;
}

const CommandRow *CommandTable::Find(const MessageUnit &unit) const {
  return FindMatching(unit, false);
}

bool CommandTable::SuffixOutOfRange(const MessageUnit &unit) const {
  // True only when the strict search fails and the any-suffix search succeeds.
  return Find(unit) == nullptr && FindMatching(unit, true) != nullptr;
}

}  // namespace scpi
