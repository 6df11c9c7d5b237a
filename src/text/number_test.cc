#include "text/number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "reference/numbers.h"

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
      {"-3E-39", -0x1.05563c4ffe223p-128, 0},  // just above the smallest real
      {"2.95E-39", 0x1.00fb32c6204c4p-128, 0},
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

TEST(ParseReal, RoundsTheExactValueOnceAtEveryScale) {
  struct Case {
    const char* text;
    double value;
    int error_position;
  } cases[] = {
      // A log's byte count beyond 10^22 and one just below the smallest real.
      {"20417623990515E23", 0x1.893aa88cbf28cp+120, 0},
      {"-2938735877055718621184E-60", 0, 0},
      // 10^22 is the last power a double holds; 10^23 is a tie between two.
      {"1E22", 1e22, 0},
      {"1E-22", 1e-22, 0},
      {"1E23", 0x1.52d02c7e14af6p+76, 0},
      {"3E23", 0x1.fc3842bd1f072p+77, 0},
      {"1E-23", 0x1.82db34012b251p-77, 0},
      {"7E-23", 0x1.527fcd8105c07p-74, 0},
      // 2^53 and the digits' last bits, scaled beyond 10^22 both ways.
      {"9007199254740992E-23", 0x1.82db34012b251p-24, 0},
      {"9007199254740991E-22", 0x1.e392010175ee5p-21, 0},
      {"1234567890123456E-38", 0x1.dd99ae89eb846p-77, 0},
      {"170141183460314E24", 0x1.fffffffffdfe6p+126, 0},
      // Past 2^53 the digits themselves are rounded as they are built.
      {"9007199254740993", 0x1p53, 0},
      {"9007199254740993E-30", 0x1.4484bfeebc2a0p-47, 0},
      // Around the smallest real, 2^-128 = 2.93873587705571877e-39.
      {"2938735877055719E-54", 0x1p-128, 0},
      {"2938735877055718E-54", 0, 0},
      {"2.93873587705571E-39", 0, 0},
      {"29387358770557188E-55", 0x1p-128, 0},
      {"4E-39", 0x1.5c72fb1552d83p-128, 0},
      {"3E-39", 0x1.05563c4ffe223p-128, 0},
      {"2.9E-39", 0, 0},
      {"-2.9E-39", 0, 0},
      {"0.00000000001E-63", 0, 0},
      // Around the largest real, 170141183460314489226776631181521715200.
      {"1701411834603144E23", 0x1.fffffffffdffbp+126, 0},
      {"17014118346031449E22", kLargestReal, 0},
      {"170141183460314496E21", 0, 22},  // rounds to it, but lies beyond it
      {"170141183460314489226776631181521715200", kLargestReal, 0},
      {"1701411834603145E23", 0, 20},
      {"-1701411834603145E23", 0, 21},
  };
  for (const Case& c : cases) {
    const RealReading reading = ParseReal(c.text);
    EXPECT_EQ(c.value, reading.value) << '"' << c.text << '"';
    EXPECT_FALSE(std::signbit(reading.value)) << '"' << c.text << '"';
    EXPECT_EQ(c.error_position, reading.error_position) << '"' << c.text << '"';
  }
}

TEST(ParseReal, AgreesWithTheCorrectlyRoundedLibraryReadingAndTheReference) {
  // Up to 15 digits build exactly, so the C library's strtod, which rounds
  // the exact value once, is the answer wherever it lies well inside the
  // reals; the reference must give it too.
  std::mt19937_64 random(2026);
  for (int i = 0; i < 200000; ++i) {
    const int digit_count = 1 + static_cast<int>(random() % 15);
    std::string text;
    for (int d = 0; d < digit_count; ++d) text += static_cast<char>('0' + random() % 10);
    const int point = static_cast<int>(random() % static_cast<uint64_t>(digit_count + 1));
    if (point < digit_count) text.insert(static_cast<size_t>(point), ".");
    const int exponent = static_cast<int>(random() % 127) - 63;
    const int scale = exponent - (point < digit_count ? digit_count - point : 0);
    if (scale < -74 || scale > 38) continue;
    text += "E" + std::to_string(exponent);
    if (random() % 2 == 1) text.insert(0, "-");
    const double library = std::strtod(text.c_str(), nullptr);
    if (std::fabs(library) < 2 * kSmallestReal || std::fabs(library) > kLargestReal / 2) continue;
    const RealReading reading = ParseReal(text);
    ASSERT_EQ(0, reading.error_position) << text;
    ASSERT_EQ(library, reading.value) << text;
    ASSERT_EQ(library, reference::ParseReal(text).value) << text;
  }
}

TEST(ParseReal, ReadsLongTextsOfLeadingZerosAsTheirSignificantDigits) {
  const std::string zeros(780, '0');
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {zeros + "123456789012345E-50", 0x1.a41a07f2ab949p-120},
      {zeros + "123456789012345E23", 0x1.29361ede00449p+123},
      {zeros + std::string(10, '0') + ".0000000001E24", 0x1.6bcc41e900000p+46},
  };
  for (const Case& c : cases) {
    const RealReading reading = ParseReal(c.text);
    EXPECT_EQ(0, reading.error_position) << c.text;
    EXPECT_EQ(c.value, reading.value) << c.text;
    EXPECT_EQ(std::strtod(c.text.c_str(), nullptr), reading.value) << c.text;
  }
}

TEST(ParseReal, AgreesWithTheReferenceOnDigitsOfEveryLengthAtEveryScale) {
  // Up to 40 significant digits (so digits past 2^53, rounded as they are
  // built), leading zeros up to 800 digits, and every scale from -74 to 38,
  // most of them beyond 10^22 either way, where the exact path decides.
  std::mt19937_64 random(27);
  for (int i = 0; i < 200000; ++i) {
    std::string text(random() % 8 == 0 ? static_cast<size_t>(random() % 760) : 0, '0');
    const int digit_count = 1 + static_cast<int>(random() % 40);
    for (int d = 0; d < digit_count; ++d) text += static_cast<char>('0' + random() % 10);
    const int fraction_digits = static_cast<int>(random() % 30);
    if (fraction_digits > 0 && static_cast<size_t>(fraction_digits) < text.size()) {
      text.insert(text.size() - static_cast<size_t>(fraction_digits), ".");
    }
    text += "E" + std::to_string(static_cast<int>(random() % 127) - 63);
    if (random() % 2 == 1) text.insert(0, "-");
    const reference::RealReading want = reference::ParseReal(text);
    const RealReading got = ParseReal(text);
    ASSERT_EQ(want.value, got.value) << text;
    ASSERT_EQ(want.error_position == 0, got.error_position == 0) << text;
  }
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

TEST(FormatFixed, AgreesWithTheReferenceOnRandomValues) {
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
    ASSERT_EQ(reference::FormatFixed(value, decimals), FormatFixed(value, decimals))
        << std::hexfloat << value << " with " << decimals;
  }
}

}  // namespace
}  // namespace moltar
