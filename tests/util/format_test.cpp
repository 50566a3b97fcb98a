/*
 * Checks the integer formatters against tables of expected texts, and the decimal and thousands
 * forms also against std::to_string over a spread of 32-bit values. The tables hold the edges:
 * group boundaries, signs, type limits and bases out of range.
 */
#include "util/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vorn {
namespace {

struct NumberCase {
  std::int64_t value;
  const char* thousands;
  const char* decimal;
};

TEST(FormatNumbersTest, ThousandsAndDecimalTexts) {
  // Rows sit on both sides of a new group (999 and 1000, 999999 and 1000000). The int64 minimum
  // matters because its magnitude does not fit in the type, so plain negation would overflow.
  const NumberCase cases[] = {
      {0, "0", "0"},
      {7, "7", "7"},
      {999, "999", "999"},
      {1000, "1.000", "1000"},
      {12345, "12.345", "12345"},
      {100000, "100.000", "100000"},
      {999999, "999.999", "999999"},
      {1000000, "1.000.000", "1000000"},
      {2147483647, "2.147.483.647", "2147483647"},
      {-1, "-1", "-1"},
      {-5, "-5", "-5"},
      {-123, "-123", "-123"},
      {-1000, "-1.000", "-1000"},
      {-123456, "-123.456", "-123456"},
      {-2147483648LL, "-2.147.483.648", "-2147483648"},
      // Positions past 2 GiB are shown like any other.
      {2147483648LL, "2.147.483.648", "2147483648"},
      {5000000000LL, "5.000.000.000", "5000000000"},
      {std::numeric_limits<std::int64_t>::max(), "9.223.372.036.854.775.807",
       "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036.854.775.808",
       "-9223372036854775808"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(FormatThousands(c.value).str(), c.thousands) << c.value;
    EXPECT_EQ(FormatDecimal(c.value).str(), c.decimal) << c.value;
  }
}

// Every 32-bit value agrees with the standard library's decimal text, and the thousands form is
// that text with a "." before every group of three counted from the right.
TEST(FormatNumbersTest, AgreesWithStandardDecimalAcrossThe32BitRange) {
  // The 64-bit counter lets the last step pass the int32 maximum without overflow. The stride
  // samples about 41,000 values.
  for (std::int64_t value = std::numeric_limits<std::int32_t>::min();
       value <= std::numeric_limits<std::int32_t>::max(); value += 104729) {
    std::string decimal = std::to_string(value);
    ASSERT_EQ(FormatDecimal(value).str(), decimal);
    // The sign is set aside before grouping; left in, "-123456" would become "-.123.456".
    std::string digits = value < 0 ? decimal.substr(1) : decimal;
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // For 12345 the dot falls at i = 2, where three digits remain, giving "12.345"; i > 0 keeps
      // 100000 from starting with one.
      if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
      grouped += digits[i];
    }
    ASSERT_EQ(FormatThousands(value).str(), (value < 0 ? "-" : "") + grouped);
  }
}

struct BaseCase {
  std::int32_t value;
  std::uint8_t base;
  const char* text;
};

TEST(FormatNumbersTest, InBase) {
  // Negative values are a minus sign and the magnitude, not two's complement: -26 is "-1A". Bases
  // 0, 1, 17 and 255 give an empty text, even for the value 0.
  const BaseCase cases[] = {
      {0, 16, "0"},
      {10, 16, "A"},
      {171, 16, "AB"},
      {255, 16, "FF"},
      {-26, 16, "-1A"},
      {5, 2, "101"},
      {0, 2, "0"},
      {8, 8, "10"},
      {35, 10, "35"},
      {15, 15, "10"},
      {2147483647, 16, "7FFFFFFF"},
      {-2147483647 - 1, 16, "-80000000"},
      {5, 1, ""},
      {5, 17, ""},
      {0, 0, ""},
      {255, 255, ""},
  };
  for (const BaseCase& c : cases) {
    // The cast makes the base print as a number; a uint8_t would stream as a character.
    EXPECT_EQ(FormatInBase(c.value, c.base).str(), c.text) << c.value << " in base " << int(c.base);
  }
}

}  // namespace
}  // namespace vorn
