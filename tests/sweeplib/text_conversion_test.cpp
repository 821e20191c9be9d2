/*
 * Checks the text conversions between typed numbers and whole units: megahertz text to int64_t
 * hertz, dBm text to int32_t, unsigned text read like %u, and the formatting back to text. Each
 * reader is driven from a table of texts and expected values, covering the shape of a number,
 * truncation and saturation at the type limits. A fixture then switches the process to a locale
 * with a decimal comma and checks that reading and writing still use the point, as in the C
 * locale.
 */
#include "text_conversion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace sweeplib {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

struct FrequencyCase {
  std::string text;
  int64_t hz;
};

// Frequency text takes a point or a comma as the decimal mark, an exponent after e, E, d or D, and
// leading whitespace. Reading ends at the first character that cannot continue the number, so "1
// 000" gives 1 MHz and "0x10" gives 0. Text without digits, inf and nan give 0, and values past
// int64_t saturate.
const std::vector<FrequencyCase> kFrequencyCases = {
    // What the window's users type.
    {"500", 500000000},
    {"4400", 4400000000},
    {"0.00001", 10},
    {"0.000001", 1},
    {"0,5", 500000},
    {"1.000,5", 1000000},  // the second point ends the number
    {"1e3", 1000000000},
    {"1d3", 1000000000},
    {"1E3", 1000000000},
    {"1D3", 1000000000},
    {"  7", 7000000},
    {"1 000", 1000000},
    {"-1", -1000000},
    {"", 0},
    {"abc", 0},
    {"0x10", 0},
    {"100 MHz", 100000000},
    {"250,5", 250500000},
    // Truncation after the double product.
    {"0.0000015", 1},
    {"1.000001", 1000000},
    {"-0.0000015", -1},
    // The shape of a number.
    {"\t\n\v\f\r8", 8000000},
    {"+.5", 500000},
    {".5", 500000},
    {"5.", 5000000},
    {".", 0},
    {"-", 0},
    {"- 5", 0},
    {"+-5", 0},
    {"1e", 1000000},  // a letter without digits is not an exponent
    {"1e+", 1000000},
    {"1d-x", 1000000},
    {"2.5e-1", 250000},
    {"1D+2", 100000000},
    {"1,5e2", 150000000},
    {"1e2.5", 100000000},
    {"00000000000000000000000000000000001", 1000000},
    {"inf", 0},
    {"nan", 0},
    {"infinity", 0},
    {"\xEF\xBC\x91", 0},  // a full-width digit is no digit
    // Near and beyond the range of the result.
    {"9223372036854", 9223372036853999616},  // the nearest double to 9223372036854e6
    {"9223372036855", kInt64Max},
    {"-9223372036855", kInt64Min},
    {"1e300", kInt64Max},
    {"-1e300", kInt64Min},
    {"1e400", kInt64Max},
    {"-1d400", kInt64Min},
    {"1e99999999999999999999999", kInt64Max},
    {"-1e+99999999999999999999999", kInt64Min},
    {"1e-400", 0},
    {"1e-99999999999999999999999", 0},
    {"0e99999999999999999999999", 0},
    {"0.000000000000000000000000000000000000001e400", kInt64Max},
    {"100000000000000000000000000000000000000e-400", 0},
};

TEST(FrequencyTextToHz, ReadsMegahertzAsWholeHertz) {
  for (const FrequencyCase &c : kFrequencyCases) {
    EXPECT_EQ(FrequencyTextToHz(c.text), c.hz) << "text \"" << c.text << "\"";
  }
}

TEST(FrequencyTextToHz, ReadsDigitsOfAVeryLongText) {
  // A million digits after the point still read exactly, as the C library would.
  const std::string text = "2.5" + std::string(1000000, '0') + "1";
  EXPECT_EQ(FrequencyTextToHz(text), 2500000);
  // A hundred zeros followed by e-100 is exactly 1, so the result is 1 MHz.
  EXPECT_EQ(FrequencyTextToHz("1" + std::string(100, '0') + "e-100"), 1000000);
}

struct AmplitudeCase {
  std::string text;
  int32_t dbm;
};

// Unlike frequency text, a comma ends an amplitude, so "-10,5" reads as -10 and ",5" as 0. The
// fraction is dropped toward zero, and the result saturates at the int32_t limits.
const std::vector<AmplitudeCase> kAmplitudeCases = {
    {"-10", -10},
    {"-10.9", -10},
    {"-10,5", -10},  // a comma ends the number
    {"2.5", 2},
    {"-0.5", 0},
    {"1e1", 10},
    {"1d1", 10},
    {"abc", 0},
    {"", 0},
    {" -3 dBm", -3},
    {",5", 0},
    {"0,9", 0},
    {"2147483647", kInt32Max},
    {"2147483647.9", kInt32Max},
    {"2147483648", kInt32Max},
    {"-2147483648.9", kInt32Min},
    {"-2147483649", kInt32Min},
    {"1e10", kInt32Max},
    {"-1e10", kInt32Min},
    {"1e999", kInt32Max},
    {"-1e999", kInt32Min},
};

TEST(AmplitudeTextToDbm, ReadsWholeDbmTruncatedTowardZero) {
  for (const AmplitudeCase &c : kAmplitudeCases) {
    EXPECT_EQ(AmplitudeTextToDbm(c.text), c.dbm) << "text \"" << c.text << "\"";
  }
}

struct UnsignedCase {
  std::string text;
  std::optional<uint32_t> value;
};

// Signs follow %u: a negative value within 32 bits wraps modulo 2^32, so -1 gives 4294967295 and
// -4294967295 gives 1. Text with no digits after whitespace and sign gives no value. Sixty-two
// spaces and a digit make 63 characters and read 5, while sixty spaces leave room for only 123 of
// 12345.
const std::vector<UnsignedCase> kUnsignedCases = {
    {"100 ms", 100},
    {"   100", 100},
    {"\t\n100", 100},
    {"-1", 4294967295u},
    {"+5", 5},
    {"-0", 0},
    {"12abc", 12},
    {"0x10", 0},
    {"4294967295", 4294967295u},
    {"-4294967295", 1},
    // Beyond 32 bits the number saturates, whatever its sign.
    {"4294967296", 4294967295u},
    {"99999999999999999999999999", 4294967295u},
    {"-4294967296", 4294967295u},
    {"", std::nullopt},
    {"abc", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"- 5", std::nullopt},
    {"+-5", std::nullopt},
    {".5", std::nullopt},
    // Only the first 63 characters are read.
    {std::string(62, ' ') + "5", 5},
    {std::string(63, ' ') + "5", std::nullopt},
    {std::string(60, ' ') + "12345", 123},
};

TEST(ReadUnsignedText, ReadsAsPercentU) {
  for (const UnsignedCase &c : kUnsignedCases) {
    EXPECT_EQ(ReadUnsignedText(c.text), c.value) << "text \"" << c.text << "\"";
  }
}

TEST(FormatUnsigned, WritesDecimalDigits) {
  EXPECT_EQ(FormatUnsigned(0), "0");
  EXPECT_EQ(FormatUnsigned(100), "100");
  EXPECT_EQ(FormatUnsigned(4294967295u), "4294967295");
}

TEST(FormatUnsigned, ReadsBackToTheSameValue) {
  // The values sit on each side of the digit-count and 16-bit boundaries and at the top of
  // uint32_t.
  for (uint32_t value : {0u, 1u, 9u, 10u, 65535u, 65536u, 4294967294u, 4294967295u}) {
    EXPECT_EQ(ReadUnsignedText(FormatUnsigned(value)), value) << value;
  }
}

TEST(FormatFrequencyMhz, WritesSixDecimalsWithAPoint) {
  // The hertz value passes through a double, so the int64_t limits print as 9223372036854.775391
  // rather than their exact digits.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {101000000, "101.000000"},
      {0, "0.000000"},
      {1, "0.000001"},
      {250500000, "250.500000"},
      {-1500000, "-1.500000"},
      {4400000001, "4400.000001"},
      {kInt64Max, "9223372036854.775391"},
      {kInt64Min, "-9223372036854.775391"},
  };
  for (const auto &[hz, text] : cases) EXPECT_EQ(FormatFrequencyMhz(hz), text) << hz << " Hz";
}

// The C library's "%2f" in the "C" locale is the reference for every value.
TEST(FormatFrequencyMhz, MatchesPrintfInTheCLocale) {
  std::vector<int64_t> values = {999999, 1000000, 1000001, 999999999999, 12345678901234567};
  // Multiplying by 7 and adding 3 spreads the values over every magnitude; the bound keeps hz * 7
  // + 3 from overflowing, and each value is also checked negated.
  for (int64_t hz = 1; hz < kInt64Max / 7; hz = hz * 7 + 3) {
    values.push_back(hz);
    values.push_back(-hz);
  }
  for (int64_t hz : values) {
    char expected[64];
    // The width 2 in %2f is narrower than every output, so it never pads.
    std::snprintf(expected, sizeof expected, "%2f", static_cast<double>(hz) / 1000000.0);
    EXPECT_EQ(FormatFrequencyMhz(hz), expected) << hz << " Hz";
  }
}

// Width 2 pads one-digit values with a space; wider values are written in full.
TEST(FormatAmplitudeDbm, RightAlignsInTwoCharacters) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {5, " 5"},
      {-25, "-25"},
      {0, " 0"},
      {-5, "-5"},
      {10, "10"},
      {kInt32Max, "2147483647"},
      {kInt32Min, "-2147483648"},
  };
  for (const auto &[dbm, text] : cases) EXPECT_EQ(FormatAmplitudeDbm(dbm), text) << dbm << " dBm";
}

// A process whose C locale writes and reads numbers with a decimal comma, as a desktop program
// gets from its user's settings. Skips when no such locale can be had.
class CommaLocale : public testing::Test {
 protected:
  // Tries installed locales first and compiles one only when none of them has a decimal comma.
  void SetUp() override {
    if (!SetCommaLocale() && !SetGeneratedCommaLocale()) {
      GTEST_SKIP() << "no locale with a decimal comma is available";
    }
  }

  // folder_ is set whenever compiling was tried, even when localedef failed, so the folder and
  // LOCPATH are cleared in that case too.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    if (folder_.empty()) return;
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder_);
  }

 private:
  static bool SetCommaLocale() {
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE",
                             "fr_FR", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
      // A locale that sets but keeps a point is passed over; setlocale returns null for a name
      // that is not installed.
      if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') return true;
    }
    return false;
  }

  // Compiles a German locale into a folder of this process when the system has the locale sources.
  bool SetGeneratedCommaLocale() {
    // The process id in the name keeps concurrent test processes from sharing or removing each
    // other's folder.
    folder_ =
        std::filesystem::temp_directory_path() / ("sweeplib_locales_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", folder_.c_str(), 1);
    return SetCommaLocale();
  }

  std::filesystem::path folder_;
};

TEST_F(CommaLocale, ConversionsIgnoreTheProcessLocale) {
  char shown[32];
  // Confirms the locale really writes a comma, so the checks below do run under it.
  std::snprintf(shown, sizeof shown, "%.1f", 0.5);
  ASSERT_STREQ(shown, "0,5") << "the locale should write a decimal comma";

  // The results match the tables above, showing the conversions do not take the decimal mark from
  // the process locale.
  EXPECT_EQ(FrequencyTextToHz("0.5"), 500000);
  EXPECT_EQ(FrequencyTextToHz("0,5"), 500000);
  EXPECT_EQ(FrequencyTextToHz("1.000001"), 1000000);
  EXPECT_EQ(AmplitudeTextToDbm("2.5"), 2);
  EXPECT_EQ(AmplitudeTextToDbm("-10,5"), -10);
  EXPECT_EQ(FormatFrequencyMhz(101500000), "101.500000");
  EXPECT_EQ(FormatAmplitudeDbm(-5), "-5");
  EXPECT_EQ(ReadUnsignedText("100"), 100u);
}

}  // namespace
}  // namespace sweeplib
