// A command's parameters read from what it takes: the count each kind allows, numbers within
// the range with MIN/MAX/DEF, lists read whole or refused at their first bad value, booleans,
// choices; and the MIN, MAX or DEF a query may ask for, answered in the range's notation.
#include "scpi/setting.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace {

using scpi::Error;
using scpi::ParameterSpec;
using Kind = ParameterSpec::Kind;

// Parses one message and hands back its single unit; a message that yields no unit is flagged by
// the check below and then throws at at(0), so that case ends the test.
scpi::MessageUnit UnitOf(const std::string &message) {
  scpi::ParsedMessage parsed = scpi::ParseMessage(message);
  EXPECT_EQ(parsed.units.size(), 1u) << message;
  return parsed.units.at(0);
}

// Choices are read as their index here, so "swe" matches SWEep in either case and reads as 2.
constexpr std::string_view kModes[] = {"CW", "FIXed", "SWEep", "LIST"};
constexpr ParameterSpec kNone{};
constexpr ParameterSpec kHz{Kind::kNumber, scpi::kFrequencyUnits};
// Allows at most three values, so the four-value LIST:FREQ case is refused with
// kParameterNotAllowed.
constexpr ParameterSpec kHzList{Kind::kNumbers, scpi::kFrequencyUnits, {}, 3};
constexpr ParameterSpec kOnOff{Kind::kBoolean};
// Only this spec reads INF and infinity as +infinity; with kHz the same INF is out of range, and
// NINF is refused here too.
constexpr ParameterSpec kCount{.kind = Kind::kNumber, .takesInfinity = true};
constexpr ParameterSpec kMode{Kind::kChoice, {}, kModes};
// Minimum 0, maximum 4414999990, default 500e6, in steps of 10: 14 reads as 10, 24 as 20 and 5 as
// 0, while -1 falls below the minimum.
constexpr scpi::Range kTenHz{0.0, 4414999990.0, 500e6, 10.0};

struct SettingCase {
  const char *message;
  ParameterSpec spec;
  scpi::SettingValue value;  // when error is kNone
  Error error;
};

const SettingCase kSettings[] = {
    {"INIT", kNone, std::monostate{}, Error::kNone},
    {"INIT 1", kNone, {}, Error::kParameterNotAllowed},
    {"FREQ 2.4 GHZ", kHz, 2.4e9, Error::kNone},
    {"FREQ 14", kHz, 10.0, Error::kNone},
    {"FREQ MAX", kHz, 4414999990.0, Error::kNone},
    {"FREQ DEF", kHz, 500e6, Error::kNone},
    {"FREQ", kHz, {}, Error::kMissingParameter},
    {"FREQ 1,2", kHz, {}, Error::kParameterNotAllowed},
    {"FREQ -1", kHz, {}, Error::kDataOutOfRange},
    {"FREQ 1 DBM", kHz, {}, Error::kInvalidSuffix},
    {"LIST:FREQ 1 MHZ,MIN,24", kHzList, std::vector<double>{1e6, 0.0, 20.0}, Error::kNone},
    {"LIST:FREQ 5", kHzList, std::vector<double>{0.0}, Error::kNone},
    {"LIST:FREQ 1,2,3,4", kHzList, {}, Error::kParameterNotAllowed},
    {"LIST:FREQ", kHzList, {}, Error::kMissingParameter},
    {"LIST:FREQ 1,-1,'x'", kHzList, {}, Error::kDataOutOfRange},  // the first refusal tells
    {"INIT:CONT ON", kOnOff, true, Error::kNone},
    {"INIT:CONT 0", kOnOff, false, Error::kNone},
    {"INIT:CONT MAYBE", kOnOff, {}, Error::kIllegalParameterValue},
    {"FREQ:MODE swe", kMode, std::size_t{2}, Error::kNone},
    {"FREQ:MODE STEP", kMode, {}, Error::kIllegalParameterValue},
    {"FREQ:MODE CW,LIST", kMode, {}, Error::kParameterNotAllowed},
    {"LIST:COUN INF", kCount, std::numeric_limits<double>::infinity(), Error::kNone},
    {"LIST:COUN infinity", kCount, std::numeric_limits<double>::infinity(), Error::kNone},
    {"LIST:COUN 30", kCount, 30.0, Error::kNone},
    {"FREQ INF", kHz, {}, Error::kDataOutOfRange},  // only where the command takes it
    {"LIST:COUN NINF", kCount, {}, Error::kDataOutOfRange},
};

TEST(Settings, EachKindReadsItsCountAndValues) {
  for (const SettingCase &c : kSettings) {
    // ReadSetting yields either the value read or a Failure; the spec and kTenHz together decide
    // which.
    const auto read = scpi::ReadSetting(UnitOf(c.message), c.spec, kTenHz);
    if (c.error == Error::kNone) {
      // The ASSERT ends the whole loop at the first case that yields the wrong alternative, so
      // std::get below never throws on it.
      ASSERT_TRUE(std::holds_alternative<scpi::SettingValue>(read)) << c.message;
      EXPECT_EQ(std::get<scpi::SettingValue>(read), c.value) << c.message;
    } else {
      ASSERT_TRUE(std::holds_alternative<scpi::Failure>(read)) << c.message;
      EXPECT_EQ(std::get<scpi::Failure>(read).error, c.error) << c.message;
    }
  }
}

struct LimitCase {
  const char *message;
  ParameterSpec spec;
  scpi::Range range;
  const char *answer;  // nullptr: the present value is wanted (no limit named)
  Error error;
};

// The trailing true lets a query name MIN, MAX or DEF; kHz leaves it off, so its query takes no
// parameter.
constexpr ParameterSpec kHzWithLimits{Kind::kNumber, scpi::kFrequencyUnits, {}, 1, true};
constexpr ParameterSpec kDbmWithLimits{Kind::kNumber, scpi::kLevelUnits, {}, 1, true};
// Minimum -40.5, maximum 7.71, default -10.0, with no step given.
constexpr scpi::Range kDbm{-40.5, 7.71, -10.0};

// Limits come back as text in the range's notation: the 10 Hz range gives whole numbers, while the
// dBm range keeps its decimals, as in -40.5.
const LimitCase kLimits[] = {
    {"FREQ?", kHzWithLimits, kTenHz, nullptr, Error::kNone},
    {"FREQ? MAX", kHzWithLimits, kTenHz, "4414999990", Error::kNone},  // whole, never 4.4e+09
    {"FREQ? def", kHzWithLimits, kTenHz, "500000000", Error::kNone},
    {"POW? MIN", kDbmWithLimits, kDbm, "-40.5", Error::kNone},
    {"POW? MAX", kDbmWithLimits, kDbm, "7.71", Error::kNone},
    {"FREQ? 5", kHzWithLimits, kTenHz, nullptr, Error::kDataType},
    {"FREQ? 'MIN'", kHzWithLimits, kTenHz, nullptr, Error::kDataType},
    {"FREQ? LOW", kHzWithLimits, kTenHz, nullptr, Error::kDataType},
    {"FREQ? MIN,MAX", kHzWithLimits, kTenHz, nullptr, Error::kParameterNotAllowed},
    // A query whose command does not take limits takes no parameter at all.
    {"FREQ:STAR?", kHz, kTenHz, nullptr, Error::kNone},
    {"FREQ:STAR? MIN", kHz, kTenHz, nullptr, Error::kParameterNotAllowed},
    {"LIST:FREQ? MAX", kHzList, kTenHz, nullptr, Error::kParameterNotAllowed},
};

TEST(Settings, QueriesNameALimitOnlyWhereTheCommandTakesThem) {
  for (const LimitCase &c : kLimits) {
    // An empty optional means no limit was named and the present value is wanted; otherwise it
    // holds the limit's text or a Failure.
    const auto limit = scpi::ReadQueryLimit(UnitOf(c.message), c.spec, c.range);
    if (c.error != Error::kNone) {
      // Testing limit first keeps *limit from dereferencing an empty optional when a refusal was
      // expected but none came.
      ASSERT_TRUE(limit && std::holds_alternative<scpi::Failure>(*limit)) << c.message;
      EXPECT_EQ(std::get<scpi::Failure>(*limit).error, c.error) << c.message;
    } else if (c.answer == nullptr) {
      // A bare query, or a refusal expected with kNone, must leave the optional empty rather than
      // return text.
      EXPECT_FALSE(limit.has_value()) << c.message;
    } else {
      ASSERT_TRUE(limit && std::holds_alternative<std::string>(*limit)) << c.message;
      EXPECT_EQ(std::get<std::string>(*limit), c.answer) << c.message;
    }
  }
}

}  // namespace
