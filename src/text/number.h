// Number text conversions: the board's own rules for reading numbers out of
// text and writing numbers as text.
//
// Every function here is pure: bytes in, values out; no locale, no globals,
// no allocation beyond the returned text. A text that is not a number reads
// as 0 with a non-zero error position; nothing here ever fails otherwise.
//
// Reals are IEEE doubles standing in for the board's 40-bit reals. Their
// range is the 40-bit one: magnitudes from kSmallestReal to kLargestReal.
// docs/log_format.md describes the rules in words, with examples.
#ifndef MOLTAR_TEXT_NUMBER_H_
#define MOLTAR_TEXT_NUMBER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace moltar {

// The largest 40-bit real, (1 - 2^-40) * 2^127, and the smallest, 2^-128.
inline constexpr double kLargestReal = 0x1.fffffffffep+126;
inline constexpr double kSmallestReal = 0x1p-128;

// The byte class of the readers' digits.
constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The result of reading a number: error_position is 0 when the whole text was
// read, otherwise the 1-based position where reading stopped (the length + 1
// when the text ended too early) and value is 0.
struct IntegerReading {
  int32_t value = 0;
  int error_position = 0;
};
struct RealReading {
  double value = 0;
  int error_position = 0;
};

// Reads a signed 32-bit integer: leading blanks (byte 32 only), an optional
// sign, then decimal digits or "$" and hexadecimal digits, and nothing after.
// Rejects trailing text of any kind, decimal values above 2147483647 (so
// "-2147483648" too) and hexadecimal values that need more than 32 bits.
IntegerReading ParseInteger(std::string_view text);

// Reads a real: leading blanks, an optional sign, digits, an optional "."
// and digits, an optional "E"/"e" exponent (read like ParseInteger, -63..63).
// The digits build one integer as value * 10 + digit in doubles; the result
// is that integer times 10 to the scale, exactly, rounded once to the
// nearest double (ties to even). Rejects trailing text, scales above 38 or
// below -74, digits whose value passes kLargestReal while they are built
// (even where the scale would bring it back) and exact results beyond
// kLargestReal; an exact result below kSmallestReal reads as 0, even where
// it would round to kSmallestReal. An exponent out of range fails at the
// byte after it, a scale or result out of range at the length + 1. Zero
// reads as +0 whatever its sign.
RealReading ParseReal(std::string_view text);

// "-" for a negative value, then the digits without leading zeros.
std::string FormatInteger(int64_t value);

// The value with `decimals` (0 to 11; more counts as 11) digits after the
// point: the first 12 significant digits cut, at most 11 kept, then rounded
// half away from zero on those decimal digits. No exponent, no padding.
// Fewer than 0 decimals count as 0. "-" only for a value below 0, so -0.0
// has none; a NaN or an infinity, which no real holds, is written as 0.
std::string FormatFixed(double value, int decimals);

}  // namespace moltar

#endif  // MOLTAR_TEXT_NUMBER_H_
