// Parameters turned into values: units, MIN/MAX/DEF, ranges, booleans, choices, responses.
#include "scpi/parameters.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using scpi::Error;

// Reads `text` as the one parameter of a header X. EXPECT is used rather than ASSERT, which cannot
// return a value. If the list is short, at() throws instead of reading past its end, and the test
// reports that as a failure.
scpi::Parameter Only(const std::string &text) {
  const scpi::ParsedMessage parsed = scpi::ParseMessage("X " + text);
  EXPECT_EQ(parsed.units.size(), 1u) << text;
  EXPECT_EQ(parsed.units.at(0).parameters.size(), 1u) << text;
  return parsed.units.at(0).parameters.at(0);
}

/// A value written after X, and the number or error it gives as a frequency of 0 to 4415 MHz.
struct NumberCase {
  const char *text;
  // Hertz, compared only when error is kNone.
  double value;
  Error error;
};

// Minimum 0 Hz, maximum 4415 MHz, and 500 MHz for DEF, as the MIN, maximum and DEF rows show. It
// has no fourth value, unlike the ranges with a resolution further down.
constexpr scpi::Range kFrequencyRange{0.0, 4415e6, 500e6};

// A number is scaled by its unit before the range check: 2400.00001 MHz is 2400000010 Hz, and
// 4415.00001 MHz is 10 Hz over the maximum. 1e999 and INF are out of range rather than of the
// wrong type. DBM and MEGA are suffixes a frequency does not take.
const NumberCase kFrequencies[] = {
    {"100", 100.0, Error::kNone},
    {"100 HZ", 100.0, Error::kNone},
    {"2.5khz", 2500.0, Error::kNone},
    {"2400.00001 MHz", 2400000010.0, Error::kNone},
    {"4.415GHZ", 4415e6, Error::kNone},
    {"MIN", 0.0, Error::kNone},
    {"maximum", 4415e6, Error::kNone},
    {"DEF", 500e6, Error::kNone},
    {"0", 0.0, Error::kNone},
    {"-1", 0, Error::kDataOutOfRange},
    {"4415.00001MHZ", 0, Error::kDataOutOfRange},
    {"1e999", 0, Error::kDataOutOfRange},
    {"NAN", 0, Error::kDataOutOfRange},
    {"INF", 0, Error::kDataOutOfRange},
    {"100 DBM", 0, Error::kInvalidSuffix},
    {"100 MEGA", 0, Error::kInvalidSuffix},
    {"ABC", 0, Error::kDataType},
    {"'100'", 0, Error::kDataType},
    {"#13abc", 0, Error::kDataType},
};

TEST(Numbers, FrequenciesWithUnitsAndKeywords) {
  for (const NumberCase &c : kFrequencies) {
    const auto value = scpi::ToNumber(Only(c.text), scpi::kFrequencyUnits, kFrequencyRange);
    if (c.error == Error::kNone) {
      ASSERT_TRUE(std::holds_alternative<double>(value)) << c.text;
      // The tolerance absorbs rounding from scaling a decimal text by its unit in double.
      EXPECT_NEAR(std::get<double>(value), c.value, 1e-6) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<scpi::Failure>(value)) << c.text;
      EXPECT_EQ(std::get<scpi::Failure>(value).error, c.error) << c.text;
    }
  }
}

TEST(Numbers, ResolutionRoundsBeforeTheRangeCheck) {
  // The fourth value is a resolution of 10 Hz. 4414.999994 MHz is 4414999994 Hz and rounds down to
  // the maximum, 4414999990. 4414.999996 MHz rounds up to 4415000000 and is refused, so the check
  // is made on the rounded value. -1 is refused although its nearest multiple of 10 is 0.
  constexpr scpi::Range kTenHz{0.0, 4414999990.0, 0.0, 10.0};
  const std::pair<const char *, double> kRounded[] = {
      {"4414.999994 MHZ", 4414999990.0}, {"2400.000014MHZ", 2400000010.0}, {"4", 0.0}};
  for (const auto &[text, expected] : kRounded) {
    const auto value = scpi::ToNumber(Only(text), scpi::kFrequencyUnits, kTenHz);
    ASSERT_TRUE(std::holds_alternative<double>(value)) << text;
    EXPECT_EQ(std::get<double>(value), expected) << text;
  }
  for (const char *beyond : {"4414.999996 MHZ", "-1"}) {
    const auto value = scpi::ToNumber(Only(beyond), scpi::kFrequencyUnits, kTenHz);
    ASSERT_TRUE(std::holds_alternative<scpi::Failure>(value)) << beyond;
  }
}

TEST(Numbers, UnitlessValueRefusesAnySuffix) {
  // With an empty unit list, even a suffix some other quantity takes is an invalid suffix.
  const auto value = scpi::ToNumber(Only("5 S"), {}, {0, 10, 0});
  ASSERT_TRUE(std::holds_alternative<scpi::Failure>(value));
  EXPECT_EQ(std::get<scpi::Failure>(value).error, Error::kInvalidSuffix);
}

TEST(Numbers, RefusalsQuoteTheNumberAsWrittenAndTheRangeInItsUnit) {
  // Each detail quotes the parameter as typed ('5 GHZ', not 5e9). It gives the bounds in the base
  // unit of the unit list (HZ, DBM or S), or with no unit for an empty list. The 28-digit number
  // is cut to its first 24 characters followed by '...'.
  constexpr scpi::Range kSteppedHz{10.0, 4415e6, 10e6, 10.0};
  constexpr scpi::Range kStepDbm{1.0, 400.0, 1.0, 1.0};
  constexpr scpi::Range kSeconds{0.0, 4294967.295, 0.1, 0.001};
  const struct {
    const char *text;
    std::span<const scpi::Unit> units;
    scpi::Range range;
    const char *detail;
  } kCases[] = {
      {"-1", scpi::kFrequencyUnits, kSteppedHz, "-1 lies outside 10 to 4415000000 HZ"},
      {"5 GHZ", scpi::kFrequencyUnits, kSteppedHz, "5 GHZ lies outside 10 to 4415000000 HZ"},
      {"1e999", scpi::kFrequencyUnits, kSteppedHz, "1e999 lies outside 10 to 4415000000 HZ"},
      {"0.5", scpi::kLevelUnits, kStepDbm, "0.5 lies outside 1 to 400 DBM"},
      {"-1 MS", scpi::kTimeUnits, kSeconds, "-1 MS lies outside 0 to 4294967.295 S"},
      {"1234567890123456789012345678",
       {},
       kStepDbm,
       "123456789012345678901234... lies outside 1 to 400"},
  };
  for (const auto &c : kCases) {
    const auto value = scpi::ToNumber(Only(c.text), c.units, c.range);
    ASSERT_TRUE(std::holds_alternative<scpi::Failure>(value)) << c.text;
    EXPECT_EQ(std::get<scpi::Failure>(value).detail, c.detail) << c.text;
  }
}

// Underflow reads as 0, which lies in -1 to 1. Overflow is refused, including an exponent that
// itself overflows.
TEST(Numbers, TooSmallForADoubleIsZeroAndTooLargeIsRefused) {
  for (const char *tiny : {"1e-999", "-1e-999", "0.000001e-400", "1000e-330"}) {
    const auto value = scpi::ToNumber(Only(tiny), {}, {-1.0, 1.0, 0.0});
    ASSERT_TRUE(std::holds_alternative<double>(value)) << tiny;
    EXPECT_EQ(std::get<double>(value), 0.0) << tiny;
  }
  for (const char *huge : {"1e999", "-1e999", "0.001e312", "1e99999999999999999999"}) {
    EXPECT_TRUE(std::holds_alternative<scpi::Failure>(scpi::ToNumber(Only(huge), {}, {-1, 1, 0})))
        << huge;
  }
}

TEST(Booleans, OnOffAndNumbers) {
  // 0.4 reads as false and 2 as true, so a number need not be exactly 0 or 1. A keyword other than
  // ON or OFF is an illegal value, while a number with a unit is the wrong type.
  const std::pair<const char *, bool> kCases[] = {{"ON", true}, {"off", false}, {"1", true},
                                                  {"0", false}, {"0.4", false}, {"2", true}};
  for (const auto &[text, expected] : kCases) {
    const auto value = scpi::ToBoolean(Only(text));
    ASSERT_TRUE(std::holds_alternative<bool>(value)) << text;
    EXPECT_EQ(std::get<bool>(value), expected) << text;
  }
  EXPECT_EQ(std::get<scpi::Failure>(scpi::ToBoolean(Only("YES"))).error,
            Error::kIllegalParameterValue);
  EXPECT_EQ(std::get<scpi::Failure>(scpi::ToBoolean(Only("1 V"))).error, Error::kDataType);
}

TEST(Choices, ShortAndLongFormsOfEachKeyword) {
  // The upper-case part of each keyword is its short form, matched in any case: swe is SWEep at
  // index 2, while SWEE is neither form. A number is the wrong type, not an index.
  constexpr std::string_view kModes[] = {"CW", "FIXed", "SWEep", "LIST"};
  EXPECT_EQ(std::get<std::size_t>(scpi::ToChoice(Only("swe"), kModes)), 2u);
  EXPECT_EQ(std::get<std::size_t>(scpi::ToChoice(Only("FIXED"), kModes)), 1u);
  EXPECT_EQ(std::get<scpi::Failure>(scpi::ToChoice(Only("SWEE"), kModes)).error,
            Error::kIllegalParameterValue);
  EXPECT_EQ(std::get<scpi::Failure>(scpi::ToChoice(Only("3"), kModes)).error, Error::kDataType);
}

TEST(Responses, NumbersReadBackExactlyAndBlocksCarryTheirLength) {
  // FormatWhole never uses exponent notation. FormatInRange prints 500e6 whole under a resolution
  // of 10, but keeps the decimal of 0.1 under a resolution of 0.001.
  EXPECT_EQ(scpi::FormatNumber(-10.25), "-10.25");
  EXPECT_EQ(scpi::FormatWhole(500e6), "500000000") << "never 5e+08";
  EXPECT_EQ(scpi::FormatWhole(4415e6), "4415000000");
  EXPECT_EQ(scpi::FormatInRange(500e6, {0.0, 4415e6, 500e6, 10.0}), "500000000");
  EXPECT_EQ(scpi::FormatInRange(0.1, {0.0, 1.0, 0.1, 0.001}), "0.1");
  // 0.1 + 0.2 is not exactly 0.3 in double, so the text must carry enough digits to read back to
  // the same value.
  EXPECT_EQ(std::stod(scpi::FormatNumber(0.1 + 0.2)), 0.1 + 0.2);
  // A block is '#', the count of length digits, the length, then the bytes: 'abc' gives '#1' '3'
  // 'abc', 4096 bytes give '#4' '4096', and an empty block gives '#1' '0'.
  EXPECT_EQ(scpi::DefiniteLengthBlock("abc"), "#13abc");
  EXPECT_EQ(scpi::DefiniteLengthBlock(std::string(4096, 'x')).substr(0, 6), "#44096");
  EXPECT_EQ(scpi::DefiniteLengthBlock(""), "#10");
}

}  // namespace
