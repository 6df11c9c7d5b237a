#include "text/number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "stats/tally.h"

namespace moltar {
namespace {

TEST(ParseInteger, ReadsWholeTextsAndFailsAtTheFirstByteThatDoesNotFit) {
  struct Case {
    const char* text;
    int32_t value;
    int error_position;
  } cases[] = {
      {"2400", 2400, 0},
      {"  2400", 2400, 0},
      {"2400 ", 0, 5},  // a trailing blank
      {"2400 bps", 0, 5},
      {"+7", 7, 0},
      {"-5", -5, 0},
      {"007", 7, 0},
      {"$ff", 255, 0},
      {"$FF", 255, 0},
      {"-$10", -16, 0},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"-$80000000", INT32_MIN, 0},
      {"-$FFFFFFFF", 1, 0},
      {"$000000000012", 18, 0},  // leading zeros do not count
      {"$100000000", 0, 10},     // the ninth significant digit
      {"2147483647", INT32_MAX, 0},
      {"-2147483647", -INT32_MAX, 0},
      {"2147483648", 0, 10},
      {"-2147483648", 0, 11},  // the digits exceed the limit before the sign
      {"99999999999", 0, 10},
      {"1e3", 0, 2},
      {"12a", 0, 3},
      {"$fg", 0, 3},
      {"$x", 0, 2},
      {"+-5", 0, 2},  // a second sign
      {"5-", 0, 2},
      {"\t5", 0, 1},  // a tab is no blank
      {"1,000", 0, 2},
      {"", 0, 1},
      {"   ", 0, 4},
      {"+", 0, 2},
      {"-", 0, 2},
      {"$", 0, 2},
      {"  -$", 0, 5},
  };
  for (const Case& c : cases) {
    const IntegerReading reading = ParseInteger(c.text);
    EXPECT_EQ(c.value, reading.value) << '"' << c.text << '"';
    EXPECT_EQ(c.error_position, reading.error_position) << '"' << c.text << '"';
  }
}

TEST(ParseReal, ReadsDecimalTextsExactlyWhereDoublesCan) {
  struct Case {
    const char* text;
    double value;
    int error_position;
  } cases[] = {
      {"123456", 123456, 0},
      {"  123456", 123456, 0},
      {"123456 ", 0, 7},
      {"1.5", 1.5, 0},
      {".5", 0.5, 0},
      {"5.", 5, 0},
      {"-2.25", -2.25, 0},
      {"+0.125", 0.125, 0},
      {"0.1", 0.1, 0},
      {"1E3", 1000, 0},
      {"1e3", 1000, 0},
      {"1e+03", 1000, 0},
      {"1.5E+2", 150, 0},
      {"25E-2", 0.25, 0},
      {"1E$10", 1e16, 0},                           // a hexadecimal exponent
      {"1E$FFFFFFFF", 0.1, 0},                      // the bit pattern of -1
      {"1099511627776", 1099511627776.0, 0},        // 2^40
      {"9007199254740992", 9007199254740992.0, 0},  // 2^53
      {"1E38", 1e38, 0},
      {"1.7E38", 1.7e38, 0},
      {"1.8E38", 0, 7},  // beyond the largest real
      {"100000000000000000000000000000000000000000", 0, 43},
      {"1E39", 0, 5},  // scale above 38
      {"1E-38", 1e-38, 0},
      {"1E-39", 0, 0},  // below the smallest real: 0, no failure
      {"1E-63", 0, 0},
      {"1E-64", 0, 6},  // exponent out of range
      {"1E64", 0, 5},
      {"1E99x", 0, 5},
      {"1E99999999999", 0, 12},       // the exponent passes 2147483647
      {"0.1E-63", 0, 0},              // scale -64
      {"0.00000000001E-63", 0, 0},    // scale -74
      {"0.000000000001E-63", 0, 19},  // scale -75
      {"2E", 0, 3},
      {"2E+", 0, 4},
      {"2E+x", 0, 4},
      {"2E.5", 0, 3},
      {"12,5", 0, 3},
      {"1.2.3", 0, 4},
      {"abc", 0, 1},
      {"E5", 0, 1},
      {"-", 0, 2},
      {"-x", 0, 2},
      {".", 0, 0},
      {"-.", 0, 0},
      {".E5", 0, 0},
      {"", 0, 1},
      {"  ", 0, 3},
      {"\t1", 0, 1},
  };
  for (const Case& c : cases) {
    const RealReading reading = ParseReal(c.text);
    EXPECT_EQ(c.value, reading.value) << '"' << c.text << '"';
    EXPECT_EQ(c.error_position, reading.error_position) << '"' << c.text << '"';
  }
}

TEST(ParseReal, DigitsPastTheLargestRealFailEvenWhenTheScaleBringsThemBack) {
  const std::string nines69(69, '9');
  const std::string nines39(39, '9');
  const struct Case {
    std::string text;
    int error_position;
  } cases[] = {
      {nines69 + "E-63", 74},  // about 1E6 once scaled
      {"-" + nines39 + ".9E-30", 47},
  };
  for (const Case& c : cases) {
    const RealReading reading = ParseReal(c.text);
    EXPECT_EQ(0, reading.value) << '"' << c.text << '"';
    EXPECT_EQ(c.error_position, reading.error_position) << '"' << c.text << '"';
  }
  // 38 nines stay below it.
  EXPECT_NEAR(1e6, ParseReal(nines39.substr(1) + "E-32").value, 1e-6);
}

TEST(ParseReal, ZeroReadsWithoutASign) {
  for (const char* text : {"-0", "-0.0", "-.", "-1E-50"}) {
    EXPECT_FALSE(std::signbit(ParseReal(text).value)) << '"' << text << '"';
  }
}

TEST(FormatInteger, WritesSignAndDigitsOnly) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-7, "-7"},
      {4000, "4000"},
      {10, "10"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, FormatInteger(c.value)) << c.value;
}

TEST(RoundHalfAway, RoundsHalvesAwayFromZero) {
  struct Case {
    double value;
    int32_t rounded;
  } cases[] = {
      {3999.5, 4000},    {-0.3, 0},
      {2.5, 3},          {-2.5, -3},
      {0.5, 1},          {-0.5, -1},
      {0.49999, 0},      {0.49999999999999994, 0},  // the double below 0.5: adding 0.5 would give 1
      {1000.5, 1001},    {1000.333, 1000},
      {-1000.67, -1001}, {2147483646.5, 2147483647},
  };
  for (const Case& c : cases) {
    int32_t result = 12345;
    EXPECT_TRUE(RoundHalfAway(c.value, &result)) << c.value;
    EXPECT_EQ(c.rounded, result) << c.value;
  }
}

TEST(RoundHalfAway, RefusesResultsOutsideTheIntegerRangeAndLeavesTheResultAlone) {
  struct Case {
    double value;
    bool accepted;
  } cases[] = {
      {2147483647.4, true},
      {2147483647.5, false},
      {-2147483647.4, true},
      {-2147483647.5, false},
      {-2147483648.0, false},
      {1e300, false},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    int32_t result = 12345;
    EXPECT_EQ(c.accepted, RoundHalfAway(c.value, &result)) << c.value;
    if (!c.accepted) {
      EXPECT_EQ(12345, result) << c.value;
    }
  }
}

TEST(FormatFixed, RoundsHalvesAwayOnTheExactDecimalDigits) {
  struct Case {
    double value;
    int decimals;
    std::string text;
  } cases[] = {
      {0, 1, "0.0"},
      {0.04, 1, "0.0"},
      {0.06, 1, "0.1"},
      {12.34, 1, "12.3"},
      {9.96, 1, "10.0"},
      {0.25, 1, "0.3"},  // an exact binary half goes up, not to even
      {1.25, 1, "1.3"},
      {-3.76, 1, "-3.8"},
      {-0.04, 1, "-0.0"},  // the sign of a negative value stays
      {-0.0, 1, "0.0"},
      {123456789012.5, 1, "123456789010.0"},  // at most 11 significant digits
      {99999999999.5, 0, "100000000000"},
      {99999999999.4, 0, "99999999999"},
      // The double nearest 0.15 lies below it, and 2.675 and 1.005 likewise.
      {0.15, 1, "0.1"},
      {2.675, 2, "2.67"},
      {1.005, 2, "1.00"},
      {0.5, 0, "1"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.96, 0, "1"},
      {0.96, 1, "1.0"},
      {0.00004999, 4, "0.0000"},
      {0.00005, 4, "0.0001"},
      {1e-5, 11, "0.00001000000"},
      {1.5, 12, "1.50000000000"},  // more than 11 decimals count as 11
      {1.5, -1, "2"},              // fewer than 0 count as 0
      {1e22, 0, "10000000000000000000000"},
      {1e23, 0, "100000000000000000000000"},  // the double is 99999999999999991611392
      {12345678901234567890.0, 2, "12345678901000000000.00"},
      {-1e38, 1, "-100000000000000000000000000000000000000.0"},
      {1.7976931348623157e308, 0, "17976931349" + std::string(298, '0')},
      {1e-300, 11, "0.00000000000"},
      {-1e-300, 1, "-0.0"},
      {0x1.fffffffffffffp-1022, 11, "0.00000000000"},  // the longest exact expansion
      {5e-324, 11, "0.00000000000"},
      {std::numeric_limits<double>::infinity(), 1, "0.0"},  // no real is infinite
      {std::numeric_limits<double>::quiet_NaN(), 1, "0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, FormatFixed(c.value, c.decimals)) << c.value << " with " << c.decimals;
  }
}

// The figure the report shows for a byte total; a total of 0 is not scaled.
std::string MegabyteText(int64_t total) {
  const double bytes = static_cast<double>(total);
  return FormatFixed(total == 0 ? bytes : bytes * kMegabyteFactor, 1);
}

TEST(FormatFixed, ShowsByteTotalsAsMegabytesWithOneDecimal) {
  struct Case {
    int64_t total;
    const char* text;
  } cases[] = {
      {0, "0.0"},
      {1, "0.0"},
      {49999, "0.0"},
      {50001, "0.1"},
      {99999, "0.1"},
      {1048576, "1.0"},
      {1234567, "1.2"},
      {9999999, "10.0"},
      {12345678, "12.3"},
      {123456789, "123.5"},
      {2147483647, "2147.5"},
      {2500000, "2.5"},
      // Odd multiples of 50,000 lie a little below their half: the lower text.
      {50000, "0.0"},
      {150000, "0.1"},
      {450000, "0.4"},
      {1050000, "1.0"},
      {2150000, "2.1"},
      {2250000, "2.2"},
      {4250000, "4.2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, MegabyteText(c.total)) << c.total;
}

TEST(FormatFixed, MegabyteFiguresAreTheExactQuotientRoundedToOneDecimal) {
  constexpr int64_t kLimit = int64_t{1} << 40;
  std::mt19937_64 random(20240601);
  for (int i = 0; i < 100000; ++i) {
    int64_t total = static_cast<int64_t>(random() % kLimit);
    if (i % 2 == 1) {  // close to a half, where a wrong rounding would show
      const int64_t offset = static_cast<int64_t>(random() % 2001) - 1000;
      total = (total / 100000) * 100000 + 50000 + offset;
    }
    if (total <= 0 || total >= kLimit || total % 100000 == 50000) continue;
    const int64_t tenths = total / 100000 + (total % 100000 > 50000 ? 1 : 0);
    const std::string expected = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    ASSERT_EQ(expected, MegabyteText(total)) << total;
  }
}

__extension__ typedef unsigned __int128 Uint128;

Uint128 PowerOf(unsigned base, int exponent) {
  Uint128 power = 1;
  for (int i = 0; i < exponent; ++i) power *= base;
  return power;
}

int DigitCount(Uint128 n) {
  int count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

std::string Decimal(Uint128 n) {
  std::string reversed;
  do {
    reversed += static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  return std::string(reversed.rbegin(), reversed.rend());
}

// FormatFixed of (sign) mantissa * 2^exponent worked out as whole-number
// arithmetic: round the value half up at the last place kept (the d-th
// decimal, or the 11th significant digit if that comes first) and write the
// result with d decimals. Exact for mantissas below 2^53 and exponents from
// -25 to 20, where every figure fits in 128 bits.
std::string ReferenceFixed(bool negative, uint64_t mantissa, int exponent, int decimals) {
  // value = whole * 10^-shift
  const int shift = exponent < 0 ? -exponent : 0;
  const Uint128 whole =
      exponent < 0 ? Uint128{mantissa} * PowerOf(5, shift) : Uint128{mantissa} << exponent;
  const int power = DigitCount(whole) - 1 - shift;  // of the first digit
  const int last_place = std::max(-decimals, power - 10);
  // rounded * 10^last_place, rounding half up
  Uint128 rounded;
  if (last_place + shift >= 1) {
    const Uint128 unit = PowerOf(10, last_place + shift);
    rounded = (whole + unit / 2) / unit;
  } else {
    rounded = whole * PowerOf(10, -(last_place + shift));
  }
  const Uint128 fixed = rounded * PowerOf(10, last_place + decimals);  // in 10^-decimals
  const Uint128 scale = PowerOf(10, decimals);
  std::string text = negative ? "-" : "";
  text += Decimal(fixed / scale);
  if (decimals > 0) {
    const std::string fraction = Decimal(fixed % scale);
    text += "." + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text;
}

TEST(FormatFixed, AgreesWithWholeNumberRoundingOnRandomValues) {
  std::mt19937_64 random(1988);
  for (int i = 0; i < 100000; ++i) {
    // Mantissas of every length from 1 to 53 bits, so short binary fractions
    // (and with them exact halves) are frequent.
    uint64_t mantissa = random() >> (11 + random() % 53);
    if (mantissa == 0) mantissa = 1;
    const int exponent = static_cast<int>(random() % 46) - 25;
    const int decimals = static_cast<int>(random() % 12);
    const bool negative = random() % 2 == 1;
    const double magnitude = std::ldexp(static_cast<double>(mantissa), exponent);
    const double value = negative ? -magnitude : magnitude;
    ASSERT_EQ(ReferenceFixed(negative, mantissa, exponent, decimals), FormatFixed(value, decimals))
        << std::hexfloat << value << " with " << decimals;
  }
}

}  // namespace
}  // namespace moltar
