// The reference number rules: how the board reads numbers out of text and
// writes them as text, written to be obviously right rather than fast (see
// docs/log_format.md, "Numbers").
//
// Guarantees: every function is pure and total over its input (any text
// shorter than 2^31 bytes, any double). Reading goes one character at a time in the order the rules
// give. Reals are IEEE doubles standing in for the board's 40-bit reals,
// within the 40-bit range. FormatFixed works on the exact decimal expansion
// of the double, so no library formatting or rounding takes part. Nothing
// here shares code with src/.
#ifndef MOLTAR_TESTING_REFERENCE_NUMBERS_H_
#define MOLTAR_TESTING_REFERENCE_NUMBERS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace moltar::reference {

// The largest 40-bit real, (1 - 2^-40) * 2^127, and the smallest, 2^-128.
inline constexpr double kLargestReal = 0x1.fffffffffep+126;
inline constexpr double kSmallestReal = 0x1p-128;

// The 40-bit real nearest to one millionth: 576460752303 * 2^-59, a little
// below it.
inline constexpr double kMegabyteFactor = 576460752303.0 * 0x1p-59;

// error_position is 0 when the whole text was read; otherwise value is 0
// and error_position is the 1-based position where reading stopped (the
// length + 1 when the text ended too early).
struct IntegerReading {
  int32_t value = 0;
  int error_position = 0;
};
struct RealReading {
  double value = 0;
  int error_position = 0;
};

// Blanks, an optional sign, then decimal digits (at most 2147483647) or "$"
// and hexadecimal digits (at most 32 bits), and nothing after them.
IntegerReading ParseInteger(std::string_view text);

// Blanks, an optional sign, digits with an optional point, an optional "E"
// or "e" exponent read like an integer (-63 to 63), and nothing after them.
// The result is the double nearest to the digits taken as one integer
// times 10 to the scale. Fails when that integer passes kLargestReal while
// it is read, when the scale lies outside -74..38 or when the exact result
// passes kLargestReal; an exact result below kSmallestReal reads as 0, and
// so does zero, without a sign.
RealReading ParseReal(std::string_view text);

// "-" for a negative value, then the digits without leading zeros.
std::string FormatInteger(int64_t value);

// The value with `decimals` (0 to 11; fewer count as 0, more as 11) digits
// after the point: the first 12 significant digits cut, at most 11 kept,
// rounded half away from zero on those digits. "-" for a value below 0;
// a NaN or an infinity, which no real holds, is written as 0.
std::string FormatFixed(double value, int decimals);

// The megabyte figure of a byte sum as the report shows it: a sum above 0
// times kMegabyteFactor, any other sum as it is, with one decimal.
std::string MegabyteText(double byte_sum);

}  // namespace moltar::reference

#endif  // MOLTAR_TESTING_REFERENCE_NUMBERS_H_
