// The reference number rules (see numbers.h and docs/log_format.md).
//
// Design: each reader is one left-to-right walk that returns at the first
// character that does not fit. The real reader builds its digits as
// value * 10 + digit in doubles, the program's own choice for its 40-bit
// reals, and gives the double nearest to value * 10^scale, the exact
// product rounded once. It finds that double by search rather than by
// division: a first guess from the doubles nearest to the powers of ten is
// moved one double at a time while the exact value lies beyond the midpoint
// to a neighbour, every comparison made exactly on whole numbers in base
// 10^9. The range is decided on the exact value too. The writer takes the
// exact decimal digits of the double from the same kind of number, then
// applies the rounding rule to those digits as text.
#include "reference/numbers.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace moltar::reference {
namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint32_t HexValue(char c) {
  if (IsDecimalDigit(c)) return static_cast<uint32_t>(c - '0');
  if (c >= 'a') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

// The 1-based position of text[at]; at == size gives the length + 1.
int Position(size_t at) { return static_cast<int>(at) + 1; }

size_t SkipBlanks(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// An optional sign, then decimal digits or "$" and hexadecimal digits, from
// text[at] to the very end: any character left over fails.
IntegerReading ReadSignedNumber(std::string_view text, size_t at) {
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
      if ((bits >> 28) != 0) return {0, Position(at)};  // a 1 bit would leave the 32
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
  if (negative) bits = 0u - bits;  // modulo 2^32, so "-$1" is -1
  return {static_cast<int32_t>(bits), 0};
}

// 10^k for k = 0 to 74, as the doubles nearest to them: a first guess only.
double PowerOfTen(int k) {
  static constexpr double kPowers[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
      1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
      1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44,
      1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
      1e60, 1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70, 1e71, 1e72, 1e73, 1e74};
  return kPowers[k];
}

// A non-negative integer in base 10^9, nine decimal digits a limb, least
// significant limb first.
constexpr uint64_t kLimbBase = 1000000000;
using Limbs = std::vector<uint64_t>;

// A limb times a factor below 2^31, plus the carry, stays within 64 bits.
void Multiply(Limbs* number, uint64_t factor) {
  uint64_t carry = 0;
  for (uint64_t& limb : *number) {
    const uint64_t product = limb * factor + carry;
    limb = product % kLimbBase;
    carry = product / kLimbBase;
  }
  for (; carry != 0; carry /= kLimbBase) number->push_back(carry % kLimbBase);
}

// A finite value >= 0 as a whole mantissa (below 2^53) times 2^exponent.
struct Binary {
  uint64_t mantissa = 0;
  int exponent = 0;
};

Binary BinaryOf(double value) {
  if (value == 0) return {};
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  return {static_cast<uint64_t>(std::ldexp(fraction, 53)), exponent - 53};
}

// The number halfway between two neighbouring doubles.
Binary Midpoint(double low, double high) {
  const Binary a = BinaryOf(low);
  const Binary b = BinaryOf(high);
  // Neighbours' exponents differ by at most one; the sum fits in 55 bits.
  const int exponent = a.exponent < b.exponent ? a.exponent : b.exponent;
  const uint64_t sum =
      (a.mantissa << (a.exponent - exponent)) + (b.mantissa << (b.exponent - exponent));
  return {sum, exponent - 1};
}

Limbs LimbsOf(uint64_t whole) {
  Limbs number;
  for (; whole != 0; whole /= kLimbBase) number.push_back(whole % kLimbBase);
  return number;
}

void MultiplyByPowerOfTwo(Limbs* number, int power) {
  for (; power >= 30; power -= 30) Multiply(number, uint64_t{1} << 30);
  if (power > 0) Multiply(number, uint64_t{1} << power);
}

void MultiplyByPowerOfTen(Limbs* number, int power) {
  for (; power >= 9; power -= 9) Multiply(number, 1000000000);
  for (; power > 0; --power) Multiply(number, 10);
}

// -1, 0 or 1 as whole * 10^scale is below, at or above the number b, for
// a whole double above 0: both sides times the powers of two and ten that
// make them whole, compared limb by limb.
int CompareScaled(double whole, int scale, Binary b) {
  const Binary a = BinaryOf(whole);
  Limbs left = LimbsOf(a.mantissa);
  Limbs right = LimbsOf(b.mantissa);
  MultiplyByPowerOfTwo(a.exponent > b.exponent ? &left : &right,
                       a.exponent > b.exponent ? a.exponent - b.exponent : b.exponent - a.exponent);
  MultiplyByPowerOfTen(scale > 0 ? &left : &right, scale > 0 ? scale : -scale);
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  for (size_t i = left.size(); i-- > 0;) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

bool MantissaIsOdd(double value) { return (BinaryOf(value).mantissa & 1) != 0; }

// The double nearest to whole * 10^scale, ties to the even mantissa, for a
// whole double above 0 whose scaled value lies within the reals.
double NearestDouble(double whole, int scale) {
  double guess = scale >= 0 ? whole * PowerOfTen(scale) : whole / PowerOfTen(-scale);
  for (;;) {
    const double up = std::nextafter(guess, kLargestReal * 2);
    const int above = CompareScaled(whole, scale, Midpoint(guess, up));
    if (above > 0 || (above == 0 && MantissaIsOdd(guess))) {
      guess = up;
      continue;
    }
    const double down = std::nextafter(guess, 0.0);
    const int below = CompareScaled(whole, scale, Midpoint(down, guess));
    if (below < 0 || (below == 0 && MantissaIsOdd(guess))) {
      guess = down;
      continue;
    }
    return guess;
  }
}

// The exact decimal expansion of a finite value > 0: its digits from the
// first significant one on, and the power of ten of that first digit.
void ExactDecimal(double value, std::string* digits, int* power) {
  // value = mantissa * 2^shift with a whole mantissa below 2^53.
  int binary_exponent = 0;
  const double fraction = std::frexp(value, &binary_exponent);
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int shift = binary_exponent - 53;
  Limbs number;
  for (; mantissa != 0; mantissa /= kLimbBase) number.push_back(mantissa % kLimbBase);
  // For shift >= 0 the value is the integer mantissa * 2^shift; below 0 it
  // is mantissa * 5^-shift divided by 10^-shift.
  for (; shift >= 30; shift -= 30) Multiply(&number, uint64_t{1} << 30);
  if (shift > 0) Multiply(&number, uint64_t{1} << shift);
  int tens = 0;
  for (; shift <= -13; shift += 13, tens += 13) Multiply(&number, 1220703125);  // 5^13
  for (; shift < 0; ++shift, ++tens) Multiply(&number, 5);
  *digits = std::to_string(number.back());
  for (size_t i = number.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(number[i]);
    *digits += std::string(9 - limb.size(), '0') + limb;
  }
  *power = static_cast<int>(digits->size()) - 1 - tens;
}

}  // namespace

IntegerReading ParseInteger(std::string_view text) {
  return ReadSignedNumber(text, SkipBlanks(text));
}

RealReading ParseReal(std::string_view text) {
  const size_t n = text.size();
  size_t at = SkipBlanks(text);
  bool negative = false;
  if (at < n && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // All digits before and after the point form one integer.
  double value = 0;
  int whole_digits = 0;
  int fraction_digits = 0;
  // Passing the largest real while the digits are read fails at that digit.
  auto add_digit = [&value](char digit) {
    value = value * 10 + (digit - '0');
    return value <= kLargestReal;
  };
  while (at < n && IsDecimalDigit(text[at])) {
    if (!add_digit(text[at])) return {0, Position(at)};
    ++whole_digits;
    ++at;
  }
  bool point = false;
  if (at < n && text[at] == '.') {
    point = true;
    ++at;
    while (at < n && IsDecimalDigit(text[at])) {
      if (!add_digit(text[at])) return {0, Position(at)};
      ++fraction_digits;
      ++at;
    }
  }
  if (whole_digits == 0 && !point) return {0, Position(at)};
  int exponent = 0;
  if (at < n && (text[at] == 'E' || text[at] == 'e')) {
    const IntegerReading read = ReadSignedNumber(text, at + 1);
    if (read.error_position != 0) return {0, read.error_position};
    if (read.value < -63 || read.value > 63) return {0, Position(n)};
    exponent = read.value;
    at = n;
  }
  if (at < n) return {0, Position(at)};
  const int scale = exponent - fraction_digits;
  if (scale > 38 || scale < -74) return {0, Position(n)};
  // Zero, and a value below the smallest real, read as 0 without a sign.
  if (value == 0) return {0, 0};
  if (CompareScaled(value, scale, BinaryOf(kLargestReal)) > 0) return {0, Position(n)};
  if (CompareScaled(value, scale, BinaryOf(kSmallestReal)) < 0) return {0, 0};
  const double result = NearestDouble(value, scale);
  return {negative ? -result : result, 0};
}

std::string FormatInteger(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return value < 0 ? "-" + digits : digits;
}

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  const int d = decimals < 0 ? 0 : (decimals > 11 ? 11 : decimals);
  // The first 12 significant digits, cut, and the power of the first one.
  std::string digits(12, '0');
  int power = 0;
  if (value != 0) {
    std::string exact;
    ExactDecimal(std::fabs(value), &exact, &power);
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
      if (i == 0) {  // all nines, or no digit kept: the single digit 1
        kept = "1";
        ++power;
      } else {
        ++kept[i - 1];
      }
    }
  }
  // The place 10^p shows kept digit power - p, or 0 beyond the kept ones.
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

std::string MegabyteText(double byte_sum) {
  return FormatFixed(byte_sum > 0 ? byte_sum * kMegabyteFactor : byte_sum, 1);
}

}  // namespace moltar::reference
