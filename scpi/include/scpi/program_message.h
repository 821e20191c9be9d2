// program_message.h - one program message (the text up to a newline) split into its units:
// headers resolved against the path of the unit before, parameters typed.
//
//   message := unit (';' unit)*          unit := header ['?'] [whitespace parameter (','
//   parameter)*] header  := '*' mnemonic | [':'] mnemonic (':' mnemonic)* parameter := decimal
//   number [suffix] | #H, #Q or #B number | character data
//              | "string" or 'string' (the quote doubled inside) | #<n><length><bytes> block
// A header that starts with ':' begins at the root; any other is taken below the nodes of the
// unit before it, all but that unit's last (so "FREQ:STAR 1;STOP 2" sets FREQ:STOP). Common
// commands ('*') leave the path as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scpi/error_queue.h"

namespace scpi {

struct Parameter {
  enum class Kind { kNumber, kCharacter, kString, kBlock };
  Kind kind = Kind::kNumber;
  double number = 0;    // kNumber
  std::string text;     // kNumber: its suffix as typed (may be empty); else the data itself
  std::string written;  // kNumber: the number and its suffix as typed, for messages
};

struct MessageUnit {
  std::vector<std::string> header;  // the resolved nodes, as typed; {"*IDN"} for a common one
  bool common = false;
  bool query = false;
  std::vector<Parameter> parameters;
};

struct ParsedMessage {
  std::vector<MessageUnit> units;  // those before the first error
  Error error = Error::kNone;      // what stopped the parse (a syntax error), if anything
  std::string detail;              // where: the text from the point of the error on, shortened
};

/// Splits `message` (without its newline). Empty units (";;", a trailing ';') are skipped.
ParsedMessage ParseMessage(std::string_view message);

/// The resolved header as one text ("SOUR:FREQ?", "*IDN?"), for error details and logs.
std::string HeaderText(const MessageUnit &unit);

}  // namespace scpi
