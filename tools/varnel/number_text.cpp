#include "number_text.h"

#include <charconv>
#include <system_error>

namespace varnel::cli {
namespace {

/// What sets one kind of number apart from the others.
struct NumberForm {
  std::string_view decimalMarks;  // the characters that may separate the fraction
  bool exponent;                  // whether an exponent may follow
};

constexpr NumberForm kFrequencyForm{".,", true};
constexpr NumberForm kLevelForm{".", false};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The number of digits from `at` on; `at` moves past them.
std::size_t SkipDigits(std::string_view text, std::size_t &at) {
  const std::size_t begin = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - begin;
}

void SkipSign(std::string_view text, std::size_t &at) {
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
}

bool HasForm(std::string_view text, const NumberForm &form) {
  std::size_t at = 0;
  SkipSign(text, at);
  std::size_t digits = SkipDigits(text, at);
  if (at < text.size() && form.decimalMarks.find(text[at]) != std::string_view::npos) {
    ++at;
    digits += SkipDigits(text, at);
  }
  if (digits == 0) return false;
  if (form.exponent && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    SkipSign(text, at);
    if (SkipDigits(text, at) == 0) return false;
  }
  return at == text.size();
}

}  // namespace

bool IsFrequencyText(std::string_view text) { return HasForm(text, kFrequencyForm); }

bool IsLevelText(std::string_view text) { return HasForm(text, kLevelForm); }

std::optional<double> LevelTextValue(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsWholeNumberText(std::string_view text) {
  std::size_t at = 0;
  return SkipDigits(text, at) > 0 && at == text.size();
}

}  // namespace varnel::cli
