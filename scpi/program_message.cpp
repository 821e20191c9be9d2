/*
 * Parses one program message by recursive descent into units with resolved headers and typed
 * parameters. Parse reads units separated by ';' and hands each one the path left by the unit
 * before it, so a header's nodes depend on the units parsed earlier in the same message. Each Read
 * step moves the position only over what it accepts. The first failure records its error and
 * position and stops the parse. The units read before it are kept, and up to 24 characters from
 * the failing point become the error's detail.
 */
#include "scpi/program_message.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace scpi {
namespace {

// A mnemonic longer than this is a syntax error, reported at its first character.
constexpr std::size_t kMaxMnemonicLength = 12;
constexpr std::size_t kDetailLength = 24;  // how much of the failing text an error shows

bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsMnemonicChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }
// Whitespace in the sense of IEEE 488.2: the control characters and space, the newline aside.
bool IsSpace(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes of 0x80 and above are not whitespace, because the comparison is on the unsigned byte.
  return byte <= 0x20 && c != '\n';
}

/// A recursive-descent reader over one message; each Read* either consumes what it names and
/// returns it, or leaves an error and returns nothing.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  ParsedMessage Parse();

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
  }
  // Only the first failure is kept, and false is returned so that callers can end with return
  // Fail(...).
  bool Fail(Error error) {
    if (error_ == Error::kNone) {
      error_ = error;
      failedAt_ = pos_;
    }
    return false;
  }

  bool ReadUnit(MessageUnit &unit, std::vector<std::string> &path);
  std::optional<std::string> ReadMnemonic();
  bool ReadHeader(MessageUnit &unit, std::vector<std::string> &path);
  bool ReadParameters(MessageUnit &unit);
  bool ReadParameter(Parameter &parameter);
  bool ReadString(Parameter &parameter);
  bool ReadHash(Parameter &parameter);
  bool ReadBlock(Parameter &parameter);
  bool ReadBasedNumber(Parameter &parameter, int base);
  bool ReadDecimal(Parameter &parameter);
  std::size_t DigitsFrom(std::size_t at) const;
  static double OutOfRange(std::string_view number);

  std::string_view text_;
  std::size_t pos_ = 0;
  Error error_ = Error::kNone;
  std::size_t failedAt_ = 0;
};

ParsedMessage Reader::Parse() {
  ParsedMessage parsed;
  std::vector<std::string> path;  // every message starts at the root
  while (true) {
    SkipSpace();
    if (AtEnd()) break;
    if (Peek() == ';') {
      ++pos_;
      continue;
    }
    MessageUnit unit;
    // A failed unit is dropped and parsing stops; no later unit is read.
    if (!ReadUnit(unit, path)) break;
    parsed.units.push_back(std::move(unit));
  }
  parsed.error = error_;
  if (error_ != Error::kNone) {
    // In "FREQ 1,,2" the error is at the second comma, which gives the detail "at ',2'";
    // characters that are not printable, and double quotes, show as '?'.
    std::string rest(text_.substr(failedAt_, kDetailLength));
    for (char &c : rest) {
      if (!std::isprint(static_cast<unsigned char>(c)) || c == '"') c = '?';
    }
    parsed.detail = rest.empty() ? "at the end of the message" : "at '" + rest + "'";
  }
  return parsed;
}

bool Reader::ReadUnit(MessageUnit &unit, std::vector<std::string> &path) {
  if (!ReadHeader(unit, path)) return false;
  // A header must be followed by the end, ';' or whitespace, so "FREQ,1" and "*RST:X" are syntax
  // errors here; whitespace followed by nothing leaves the unit without parameters.
  if (AtEnd() || Peek() == ';') return true;
  if (!IsSpace(Peek())) return Fail(Error::kSyntax);
  SkipSpace();
  if (AtEnd() || Peek() == ';') return true;
  return ReadParameters(unit);
}

std::optional<std::string> Reader::ReadMnemonic() {
  if (!IsAlpha(Peek())) {
    Fail(Error::kSyntax);
    return std::nullopt;
  }
  const std::size_t start = pos_;
  while (!AtEnd() && IsMnemonicChar(text_[pos_])) ++pos_;
  // pos_ goes back to the start so that the error detail shows the whole mnemonic.
  if (pos_ - start > kMaxMnemonicLength) {
    pos_ = start;
    Fail(Error::kSyntax);
    return std::nullopt;
  }
  return std::string(text_.substr(start, pos_ - start));
}

bool Reader::ReadHeader(MessageUnit &unit, std::vector<std::string> &path) {
  // A common header is one node and leaves path untouched, so in "SOUR:FREQ 1;*RST;POW 2" the
  // third unit is SOUR:POW.
  if (Peek() == '*') {
    ++pos_;
    const std::optional<std::string> name = ReadMnemonic();
    if (!name) return false;
    unit.common = true;
    unit.header = {"*" + *name};
  } else {
    // A leading colon drops the inherited path: in "SOUR:FREQ 1;:POW 2" the second unit is just
    // POW.
    if (Peek() == ':') {
      ++pos_;
      path.clear();
    }
    unit.header = path;
    do {
      const std::optional<std::string> node = ReadMnemonic();
      if (!node) return false;
      unit.header.push_back(*node);
    } while (Peek() == ':' && (++pos_, true));
    // The next unit inherits every node but the last: after SOUR:FREQ:STAR it starts under
    // SOUR:FREQ.
    path.assign(unit.header.begin(), unit.header.end() - 1);
  }
  if (Peek() == '?') {
    ++pos_;
    unit.query = true;
  }
  return true;
}

bool Reader::ReadParameters(MessageUnit &unit) {
  while (true) {
    Parameter parameter;
    if (!ReadParameter(parameter)) return false;
    unit.parameters.push_back(std::move(parameter));
    SkipSpace();
    if (AtEnd() || Peek() == ';') return true;
    // Whitespace may surround each comma; a trailing comma makes ReadParameter fail at the end of
    // the text.
    if (Peek() != ',') return Fail(Error::kSyntax);
    ++pos_;
    SkipSpace();
  }
}

bool Reader::ReadParameter(Parameter &parameter) {
  const char c = Peek();
  if (c == '"' || c == '\'') return ReadString(parameter);
  if (c == '#') return ReadHash(parameter);
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') return ReadDecimal(parameter);
  // Character data follows the mnemonic rules: it must start with a letter and is limited to 12
  // characters.
  if (IsAlpha(c)) {
    const std::optional<std::string> word = ReadMnemonic();
    if (!word) return false;
    parameter.kind = Parameter::Kind::kCharacter;
    parameter.text = *word;
    return true;
  }
  return Fail(Error::kSyntax);
}

bool Reader::ReadString(Parameter &parameter) {
  const std::size_t start = pos_;
  const char quote = text_[pos_++];
  parameter.kind = Parameter::Kind::kString;
  while (!AtEnd()) {
    const char c = text_[pos_++];
    if (c != quote) {
      parameter.text += c;
    } else if (Peek() == quote) {
      parameter.text += quote;
      ++pos_;
    } else {
      return true;
    }
  }
  // An unclosed string is reported at its opening quote.
  pos_ = start;
  return Fail(Error::kSyntax);  // no closing quote
}

bool Reader::ReadHash(Parameter &parameter) {
  // The character after '#' picks the base without regard to case; anything else, such as a
  // block's digit, goes to ReadBlock.
  const char kind = static_cast<char>(
      std::toupper(static_cast<unsigned char>(pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0')));
  if (kind == 'H') return ReadBasedNumber(parameter, 16);
  if (kind == 'Q') return ReadBasedNumber(parameter, 8);
  if (kind == 'B') return ReadBasedNumber(parameter, 2);
  return ReadBlock(parameter);
}

// #<n><length><bytes>: n digits of length, then exactly that many bytes of any value.
bool Reader::ReadBlock(Parameter &parameter) {
  ++pos_;
  const char digits = Peek();
  // A length digit of zero is refused. In "#15hello" there is one length digit, the length is 5
  // and the bytes are "hello".
  if (digits < '1' || digits > '9') return Fail(Error::kSyntax);
  const std::size_t lengthAt = pos_ + 1;
  const auto lengthDigits = static_cast<std::size_t>(digits - '0');
  if (DigitsFrom(lengthAt) < lengthDigits) return Fail(Error::kSyntax);
  std::size_t length = 0;
  std::from_chars(text_.data() + lengthAt, text_.data() + lengthAt + lengthDigits, length);
  const std::size_t dataAt = lengthAt + lengthDigits;
  // The bytes are taken by count, so a ';' or ',' among them is data; when too few bytes remain,
  // the error is placed at the end of the message.
  if (text_.size() - dataAt < length) {
    pos_ = text_.size();
    return Fail(Error::kSyntax);
  }
  parameter.kind = Parameter::Kind::kBlock;
  parameter.text = text_.substr(dataAt, length);
  pos_ = dataAt + length;
  return true;
}

bool Reader::ReadBasedNumber(Parameter &parameter, int base) {
  // Skips the '#' and the base letter. The digits run over all letters, digits and underscores,
  // and every one must be valid in the base: "#HFF" is 255, while "#B102" fails at its digits, as
  // does a value beyond unsigned long long.
  pos_ += 2;
  const std::size_t start = pos_;
  while (!AtEnd() && IsMnemonicChar(text_[pos_])) ++pos_;
  unsigned long long value = 0;
  const auto [end, status] =
      std::from_chars(text_.data() + start, text_.data() + pos_, value, base);
  if (start == pos_ || status != std::errc() || end != text_.data() + pos_) {
    pos_ = start;
    return Fail(Error::kSyntax);
  }
  parameter.kind = Parameter::Kind::kNumber;
  parameter.number = static_cast<double>(value);
  parameter.written = text_.substr(start - 2, pos_ - start + 2);
  return true;
}

std::size_t Reader::DigitsFrom(std::size_t at) const {
  std::size_t count = 0;
  while (at + count < text_.size() && IsDigit(text_[at + count])) ++count;
  return count;
}

// [+|-] (digits [. [digits]] | . digits) [[space] E [space] [+|-] digits] [[space] suffix]
bool Reader::ReadDecimal(Parameter &parameter) {
  const std::size_t start = pos_;
  // number is a compact copy for from_chars, which accepts neither spaces nor a separated
  // exponent: "1 E 3" becomes "1e3".
  std::string number;
  if (Peek() == '+' || Peek() == '-') number += text_[pos_++];
  const std::size_t whole = DigitsFrom(pos_);
  number.append(text_.substr(pos_, whole));
  pos_ += whole;
  std::size_t fraction = 0;
  if (Peek() == '.') {
    fraction = DigitsFrom(++pos_);
    number.append(".").append(text_.substr(pos_, fraction));
    pos_ += fraction;
  }
  // A sign alone or a lone point has no digits and is a syntax error, while "-.5" and "5." are
  // read.
  if (whole + fraction == 0) {
    pos_ = start;
    return Fail(Error::kSyntax);
  }
  const std::size_t beforeExponent = pos_;
  SkipSpace();
  if (Peek() == 'e' || Peek() == 'E') {
    std::size_t at = pos_ + 1;
    while (at < text_.size() && IsSpace(text_[at])) ++at;
    std::string exponent = "e";
    if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) exponent += text_[at++];
    const std::size_t digits = DigitsFrom(at);
    if (digits > 0) {
      number.append(exponent).append(text_.substr(at, digits));
      pos_ = at + digits;
    } else {
      pos_ = beforeExponent;  // an E that starts no exponent begins a suffix ("1 EV")
    }
  } else {
    pos_ = beforeExponent;
  }
  // from_chars refuses a leading '+', hence the offset. On an out-of-range result it leaves the
  // value unset, so OutOfRange supplies infinity or zero instead.
  const auto [end, status] = std::from_chars(number.data() + (number[0] == '+'),
                                             number.data() + number.size(), parameter.number);
  if (status == std::errc::result_out_of_range) parameter.number = OutOfRange(number);
  parameter.kind = Parameter::Kind::kNumber;
  const std::size_t beforeSuffix = pos_;
  SkipSpace();
  // The suffix runs over letters and '/', as in "10 m/s"; if no letter follows, the whitespace is
  // left for ReadParameters to skip.
  if (IsAlpha(Peek())) {
    const std::size_t suffixStart = pos_;
    while (!AtEnd() && (IsAlpha(text_[pos_]) || text_[pos_] == '/')) ++pos_;
    parameter.text = text_.substr(suffixStart, pos_ - suffixStart);
  } else {
    pos_ = beforeSuffix;
  }
  // written spans from the sign to the end of the suffix, so "5 kHz" keeps its space for error
  // texts.
  parameter.written = text_.substr(start, pos_ - start);
  return true;
}

// A magnitude beyond double's range reads as infinity, which the caller's range check refuses;
// one too small for it is zero. Which it is follows from the power of ten of the first
// significant digit.
double Reader::OutOfRange(std::string_view number) {
  const bool negative = number.starts_with('-');
  const std::size_t e = std::min(number.find('e'), number.size());
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t first = mantissa.find_first_of("123456789");
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  // power is the exponent of the first nonzero digit: 0 for "1e400" and -3 for "0.001e-400";
  // adding the written exponent then gives 400 and -403.
  long long power = first < point ? static_cast<long long>(point - first) - 1
                                  : static_cast<long long>(point) - static_cast<long long>(first);
  if (e < number.size()) {
    // Beyond any double either way: a few digits of the exponent decide.
    constexpr std::size_t kExponentDigits = 9;
    std::string_view exponent = number.substr(e + 1);
    const bool down = exponent.starts_with('-');
    if (down || exponent.starts_with('+')) exponent.remove_prefix(1);
    long long value = 0;
    std::from_chars(exponent.data(), exponent.data() + std::min(exponent.size(), kExponentDigits),
                    value);
    // An exponent of more than nine digits counts as a billion, far beyond either limit.
    if (exponent.size() > kExponentDigits) value = 1'000'000'000;
    power += down ? -value : value;
  }
  const double magnitude = power > 0 ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

// A fresh Reader is made for each message, so the path always starts at the root.
ParsedMessage ParseMessage(std::string_view message) { return Reader(message).Parse(); }

// Nodes are joined as stored, so a leading ':' is not shown: ":FREQ?" gives "FREQ?".
std::string HeaderText(const MessageUnit &unit) {
  std::string text;
  for (const std::string &node : unit.header) {
    if (!text.empty()) text += ':';
    text += node;
  }
  return unit.query ? text + '?' : text;
}

}  // namespace scpi
