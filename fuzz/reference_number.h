// Reference number rules for the fuzz targets: the board's ways of reading
// and writing numbers, written as plainly as possible and independently of
// src/text, so that a fuzzer can hold the program's fast code against them.
//
// Guarantees: every function is pure and total over its input (any bytes,
// any finite double); nothing here is tuned for speed. Reading goes one
// character at a time by the written rules; FormatFixed works on the exact
// decimal expansion of the double, made with a small base-10^9 big number,
// so no library formatting or rounding takes part.
#ifndef MOLTAR_FUZZ_REFERENCE_NUMBER_H_
#define MOLTAR_FUZZ_REFERENCE_NUMBER_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moltar::reference {

inline constexpr double kLargestReal = 0x1.fffffffffep+126;  // (1 - 2^-40) * 2^127
inline constexpr double kSmallestReal = 0x1p-128;

struct Integer {
  int32_t value = 0;
  int error_position = 0;  // 1-based; 0 when the whole text was read
};
struct Real {
  double value = 0;
  int error_position = 0;
};

inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline uint32_t HexValue(char c) {
  if (IsDecimalDigit(c)) return static_cast<uint32_t>(c - '0');
  if (c >= 'a') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

// Failure at the 0-based index `at` of `text`: 1-based position, and the
// length + 1 when the text ended too early (at == size).
inline int Position(size_t at) { return static_cast<int>(at) + 1; }

// An optional sign, then decimal digits or "$" and hexadecimal digits, from
// text[at] to the very end: any character left over fails.
inline Integer ReadSignedNumber(std::string_view text, size_t at) {
  const size_t n = text.size();
  bool negative = false;
  if (at < n && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == n) return {0, Position(n)};
  uint32_t bits = 0;
  if (text[at] == '$') {
    ++at;
    if (at == n) return {0, Position(n)};
    if (!IsHexDigit(text[at])) return {0, Position(at)};
    while (at < n && IsHexDigit(text[at])) {
      if ((bits >> 28) != 0) return {0, Position(at)};
      bits = (bits << 4) | HexValue(text[at]);
      ++at;
    }
  } else {
    if (!IsDecimalDigit(text[at])) return {0, Position(at)};
    int64_t value = 0;
    while (at < n && IsDecimalDigit(text[at])) {
      value = value * 10 + (text[at] - '0');
      if (value > 2147483647) return {0, Position(at)};
      ++at;
    }
    bits = static_cast<uint32_t>(value);
  }
  if (at < n) return {0, Position(at)};
  if (negative) bits = 0u - bits;
  return {static_cast<int32_t>(bits), 0};
}

inline size_t SkipBlanks(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

inline Integer ParseInteger(std::string_view text) {
  return ReadSignedNumber(text, SkipBlanks(text));
}

// 10^k correctly rounded, as the compiler reads the literals.
inline double PowerOfTen(int k) {
  static const double kPowers[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
      1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
      1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44,
      1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
      1e60, 1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70, 1e71, 1e72, 1e73, 1e74};
  return kPowers[k];
}

// Digits with an optional point and an optional exponent; the digits are one
// integer built as value * 10 + digit, then scaled by 10^(exponent - digits
// after the point) with one multiplication or division.
inline Real ParseReal(std::string_view text) {
  const size_t n = text.size();
  size_t at = SkipBlanks(text);
  bool negative = false;
  if (at < n && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  double value = 0;
  bool too_large = false;  // the digits passed the largest real while built
  int whole_digits = 0;
  int fraction_digits = 0;
  while (at < n && IsDecimalDigit(text[at])) {
    value = value * 10 + (text[at] - '0');
    too_large = too_large || value > kLargestReal;
    ++whole_digits;
    ++at;
  }
  bool point = false;
  if (at < n && text[at] == '.') {
    point = true;
    ++at;
    while (at < n && IsDecimalDigit(text[at])) {
      value = value * 10 + (text[at] - '0');
      too_large = too_large || value > kLargestReal;
      ++fraction_digits;
      ++at;
    }
  }
  if (whole_digits == 0 && !point) return {0, Position(at)};
  int exponent = 0;
  if (at < n && (text[at] == 'E' || text[at] == 'e')) {
    const Integer read = ReadSignedNumber(text, at + 1);
    if (read.error_position != 0) return {0, read.error_position};
    if (read.value < -63 || read.value > 63) return {0, Position(n)};
    exponent = read.value;
    at = n;
  }
  if (at < n) return {0, Position(at)};
  const int scale = exponent - fraction_digits;
  if (too_large || scale > 38 || scale < -74) return {0, Position(n)};
  double result = scale >= 0 ? value * PowerOfTen(scale) : value / PowerOfTen(-scale);
  if (!(result <= kLargestReal)) return {0, Position(n)};
  if (result < kSmallestReal) result = 0;
  return {negative ? -result : result, 0};
}

inline std::string FormatInteger(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return value < 0 ? "-" + digits : digits;
}

// The exact decimal expansion of a finite |value| > 0: its significant
// digits (first one non-zero) and the power of ten E of the first one.
inline void ExactDecimal(double value, std::string* digits, int* power) {
  int binary_exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &binary_exponent);
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int shift = binary_exponent - 53;  // |value| = mantissa * 2^shift
  while (mantissa % 2 == 0 && shift < 0) {
    mantissa /= 2;
    ++shift;
  }
  // Little-endian limbs of 9 decimal digits.
  std::vector<uint64_t> limbs;
  while (mantissa != 0) {
    limbs.push_back(mantissa % 1000000000);
    mantissa /= 1000000000;
  }
  auto multiply = [&limbs](uint64_t factor) {
    uint64_t carry = 0;
    for (uint64_t& limb : limbs) {
      const uint64_t product = limb * factor + carry;
      limb = product % 1000000000;
      carry = product / 1000000000;
    }
    while (carry != 0) {
      limbs.push_back(carry % 1000000000);
      carry /= 1000000000;
    }
  };
  // mantissa * 2^shift, or mantissa * 5^-shift / 10^-shift.
  for (int left = shift; left > 0; left -= 20) multiply(uint64_t{1} << (left < 20 ? left : 20));
  for (int left = -shift; left > 0; left -= 12) {
    uint64_t factor = 1;
    for (int i = 0; i < (left < 12 ? left : 12); ++i) factor *= 5;
    multiply(factor);
  }
  std::string text;
  for (size_t i = limbs.size(); i-- > 0;) {
    std::string limb = std::to_string(limbs[i]);
    if (i + 1 != limbs.size()) limb.insert(0, 9 - limb.size(), '0');
    text += limb;
  }
  *digits = text;
  *power = static_cast<int>(text.size()) - 1 + (shift < 0 ? shift : 0);
}

// The value with d decimals: 12 significant digits cut, at most 11 kept,
// then rounded half away from zero on those digits; no exponent, no fill.
inline std::string FormatFixed(double value, int decimals) {
  const int d = decimals < 0 ? 0 : (decimals > 11 ? 11 : decimals);
  std::string digits(12, '0');
  int power = 0;
  if (value != 0) {
    std::string exact;
    ExactDecimal(value, &exact, &power);
    for (size_t i = 0; i < 12 && i < exact.size(); ++i) digits[i] = exact[i];
  }
  int keep = d + power + 1;
  if (keep > 11) keep = 11;
  std::string kept;
  if (keep >= 0) {
    kept = digits.substr(0, static_cast<size_t>(keep));
    if (digits[static_cast<size_t>(keep)] >= '5') {
      size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      if (i == 0) {
        kept = "1";
        ++power;
      } else {
        ++kept[i - 1];
      }
    }
  }
  // Decimal place p (10^p) shows kept digit power - p, or 0 beyond them.
  auto digit_at = [&](int place) {
    const int index = power - place;
    return index >= 0 && index < static_cast<int>(kept.size()) ? kept[static_cast<size_t>(index)]
                                                               : '0';
  };
  std::string text = value < 0 ? "-" : "";
  if (power < 0) {
    text += '0';
  } else {
    for (int place = power; place >= 0; --place) text += digit_at(place);
  }
  if (d > 0) {
    text += '.';
    for (int place = -1; place >= -d; --place) text += digit_at(place);
  }
  return text;
}

// The nearest integer, halves away from zero; false outside
// -2147483647..2147483647.
inline bool RoundHalfAway(double value, int32_t* result) {
  if (!(std::fabs(value) < 2147483648.0)) return false;
  const double whole = std::trunc(value);
  double rounded = whole;
  if (value - whole >= 0.5) rounded = whole + 1;
  if (value - whole <= -0.5) rounded = whole - 1;
  if (rounded > 2147483647.0 || rounded < -2147483647.0) return false;
  *result = static_cast<int32_t>(rounded);
  return true;
}

}  // namespace moltar::reference

#endif  // MOLTAR_FUZZ_REFERENCE_NUMBER_H_
