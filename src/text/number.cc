// Number text conversions.
//
// Design: the readers walk the text once, left to right, and stop at the
// first byte that does not fit, which is the error position they report. The
// integer reader works in unsigned 32-bit arithmetic so that hexadecimal bit
// patterns and the negation of a sign wrap without any signed overflow. The
// real reader builds all its digits into one double as value * 10 + digit
// (exact while below 2^53, so every byte count up to 2^40 reads exactly) and
// then rounds digits * 10^scale once. Where the power is itself a double
// (10^0 to 10^22) one multiplication or division does that, as IEEE
// operations round their exact result once: every short fraction and
// exponent a log holds, "1.5", "1234.56E2", takes this path. Any other scale
// takes the exact path: the digits and the power as wide integers, a long
// division yielding 54 bits of the quotient and whether anything is left,
// and one rounding of those. The exact quotient also decides the range, so
// a value just below the smallest real reads as 0 even where it would round
// up to it.
//
// The fixed-point writer rounds on the value's exact decimal digits, so no
// floating-point printing is used at all. A finite double is m * 2^e with an
// integer m below 2^53; for e >= 0 that is the integer m * 2^e, and for e < 0
// it is the integer m * 5^-e times 10^e. A small big integer in base 10^9
// (at most 767 digits, for m * 5^1074) yields those digits exactly.
#include "text/number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>

namespace moltar {
namespace {

constexpr char kBlank = ' ';

uint32_t DecimalDigitValue(char c) { return static_cast<uint32_t>(c - '0'); }

// The value of a hexadecimal digit, or -1 for any other byte.
int HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 1-based position of the byte at `index` (index == size gives size + 1).
// Texts are short; a text too long for an int reports INT_MAX.
int PositionOf(size_t index) {
  return index >= static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(index) + 1;
}

size_t SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == kBlank) ++i;
  return i;
}

// An integer read from the middle of a text: its value and the index of the
// first byte after it, or a non-zero error position.
struct IntegerScan {
  int32_t value = 0;
  size_t end = 0;
  int error_position = 0;
};

IntegerScan ScanFailure(int error_position) {
  IntegerScan scan;
  scan.error_position = error_position;
  return scan;
}

// Reads an optional sign, then decimal digits or "$" and hexadecimal digits,
// starting at text[start], and stops at the first byte that is not a digit of
// the base; what follows is the caller's business. Fails when the text ends
// before a digit (at size + 1), when the byte after the sign or "$" is no
// digit (at that byte), when a decimal value passes 2147483647 or a
// hexadecimal one needs more than 32 bits (at that digit).
IntegerScan ScanInteger(std::string_view text, size_t start) {
  const size_t size = text.size();
  size_t i = start;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= size) return ScanFailure(PositionOf(size));
  uint32_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i >= size) return ScanFailure(PositionOf(size));
    if (HexDigitValue(text[i]) < 0) return ScanFailure(PositionOf(i));
    for (; i < size; ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) break;
      if ((magnitude >> 28) != 0) return ScanFailure(PositionOf(i));
      magnitude = (magnitude << 4) | static_cast<uint32_t>(digit);
    }
  } else {
    if (!IsDecimalDigit(text[i])) return ScanFailure(PositionOf(i));
    for (; i < size && IsDecimalDigit(text[i]); ++i) {
      const uint64_t next = uint64_t{magnitude} * 10 + DecimalDigitValue(text[i]);
      if (next > uint64_t{INT32_MAX}) return ScanFailure(PositionOf(i));
      magnitude = static_cast<uint32_t>(next);
    }
  }
  // Negation modulo 2^32; the conversion to int32_t keeps the bit pattern.
  const uint32_t bits = negative ? 0u - magnitude : magnitude;
  IntegerScan scan;
  scan.value = static_cast<int32_t>(bits);
  scan.end = i;
  return scan;
}

RealReading RealFailure(int error_position) {
  RealReading reading;
  reading.error_position = error_position;
  return reading;
}

constexpr int64_t kLargestScale = 38;
constexpr int64_t kSmallestScale = -74;
constexpr int32_t kLargestExponent = 63;

// 10^0 to 10^22, every power of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

// Whether a double multiplication or division rounds its exact result once
// to a double. Not so where the compiler evaluates in a wider format (x87
// without SSE), which rounds twice; there every scale takes the exact path.
constexpr bool kDoubleOperationsRoundOnce = FLT_EVAL_METHOD == 0;

// An unsigned integer of up to 320 bits, least significant 32-bit limb
// first. The exact path needs at most 256: the digits stay below 2^127 and
// 10^38 below 2^127, 10^74 lies below 2^246, and the long division keeps
// its remainder below twice the divisor, which is normalised to at most
// the dividend's width.
constexpr size_t kWideLimbs = 10;
struct WideInteger {
  std::array<uint32_t, kWideLimbs> limbs{};
};

// A whole double from 0 to below 2^128.
WideInteger WideFromWhole(double whole) {
  const uint64_t bits = std::bit_cast<uint64_t>(whole);
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  WideInteger n;
  if (biased_exponent == 0) return n;  // only 0: a whole subnormal is none
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = biased_exponent - 1075;
  // A whole value below 2^53 has no bits below its point to drop.
  const uint64_t shifted = shift < 0 ? mantissa >> -shift : mantissa;
  n.limbs[0] = static_cast<uint32_t>(shifted);
  n.limbs[1] = static_cast<uint32_t>(shifted >> 32);
  for (int rest = std::max(shift, 0); rest > 0; rest -= 31) {
    const int step = std::min(rest, 31);
    uint32_t carry = 0;
    for (uint32_t& limb : n.limbs) {
      const uint64_t wide = (uint64_t{limb} << step) | carry;
      limb = static_cast<uint32_t>(wide);
      carry = static_cast<uint32_t>(wide >> 32);
    }
  }
  return n;
}

// n := n * factor; the caller keeps the product within the 320 bits.
void MultiplyWide(WideInteger* n, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : n->limbs) {
    const uint64_t product = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
}

// n := n * 2^shift, for any shift from 0 that keeps n within the 320 bits.
void ShiftWideLeft(WideInteger* n, int shift) {
  const auto limb_shift = static_cast<size_t>(shift / 32);
  const int bit_shift = shift % 32;
  for (size_t i = kWideLimbs; i-- > 0;) {
    uint32_t limb = 0;
    if (i >= limb_shift) {
      const size_t from = i - limb_shift;
      limb = n->limbs[from] << bit_shift;
      if (bit_shift != 0 && from > 0) limb |= n->limbs[from - 1] >> (32 - bit_shift);
    }
    n->limbs[i] = limb;
  }
}

int WideBitLength(const WideInteger& n) {
  for (size_t i = kWideLimbs; i-- > 0;) {
    if (n.limbs[i] != 0)
      return static_cast<int>(32 * i) + static_cast<int>(std::bit_width(n.limbs[i]));
  }
  return 0;
}

bool WideLess(const WideInteger& a, const WideInteger& b) {
  for (size_t i = kWideLimbs; i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i];
  }
  return false;
}

// a := a - b, for a >= b.
void SubtractWide(WideInteger* a, const WideInteger& b) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < kWideLimbs; ++i) {
    const uint64_t difference = uint64_t{a->limbs[i]} - b.limbs[i] - borrow;
    a->limbs[i] = static_cast<uint32_t>(difference);
    borrow = difference >> 63;
  }
}

bool WideIsZero(const WideInteger& n) {
  return std::all_of(n.limbs.begin(), n.limbs.end(), [](uint32_t limb) { return limb == 0; });
}

// n := n * 10^power.
void MultiplyByPowerOfTen(WideInteger* n, int power) {
  for (; power >= 9; power -= 9) MultiplyWide(n, 1000000000);
  if (power > 0)
    MultiplyWide(n, static_cast<uint32_t>(kExactPowersOfTen[static_cast<size_t>(power)]));
}

// A magnitude read by the exact path: the rounded value (0 below the
// smallest real), or the verdict that the exact value passes the largest.
struct ScaledMagnitude {
  double value = 0;
  bool beyond_largest = false;
};

// At 2^126 <= value < 2^127 the 54 quotient bits weigh 2^73 each, and the
// largest real is this many of them.
constexpr uint64_t kLargestQuotient = ((uint64_t{1} << 40) - 1) << 14;
static_assert(static_cast<double>(kLargestQuotient) * 0x1p73 == kLargestReal);

// digits * 10^scale exactly, for whole digits from 1 to kLargestReal and a
// scale from kSmallestScale to kLargestScale, rounded once to the nearest
// double, ties to even. Out of line, so that the quick path of ParseReal
// keeps its short prologue.
[[gnu::noinline]] ScaledMagnitude ScaleExactly(double digits, int scale) {
  WideInteger dividend = WideFromWhole(digits);
  WideInteger divisor;
  divisor.limbs[0] = 1;
  MultiplyByPowerOfTen(scale >= 0 ? &dividend : &divisor, std::abs(scale));

  // Line the two up so that divisor <= dividend < 2 * divisor; then the
  // quotient lies in [2^exponent, 2^(exponent + 1)).
  int exponent = WideBitLength(dividend) - WideBitLength(divisor);
  ShiftWideLeft(exponent >= 0 ? &divisor : &dividend, std::abs(exponent));
  if (WideLess(dividend, divisor)) {
    ShiftWideLeft(&dividend, 1);
    --exponent;
  }
  // The quotient's first 54 bits, one at a time; what is left of the
  // dividend says whether anything lies below them.
  uint64_t quotient = 0;
  for (int bit = 0; bit < 54; ++bit) {
    quotient <<= 1;
    if (!WideLess(dividend, divisor)) {
      SubtractWide(&dividend, divisor);
      quotient |= 1;
    }
    ShiftWideLeft(&dividend, 1);
  }
  const bool inexact = !WideIsZero(dividend);

  ScaledMagnitude scaled;
  if (exponent < -128) return scaled;  // below 2^-128, the smallest real
  if (exponent > 126 || (exponent == 126 && (quotient > kLargestQuotient ||
                                             (quotient == kLargestQuotient && inexact)))) {
    scaled.beyond_largest = true;
    return scaled;
  }
  uint64_t mantissa = quotient >> 1;
  if ((quotient & 1) != 0 && (inexact || (mantissa & 1) != 0)) ++mantissa;
  // A mantissa carried to 2^53 is still exact as a double; no result here
  // is subnormal or overflows.
  scaled.value = std::ldexp(static_cast<double>(mantissa), exponent - 52);
  return scaled;
}

// A non-negative integer in base 10^9, least significant limb first, big
// enough for m * 5^1074 with m < 2^53: below 10^766.7, so 767 digits in 86
// limbs (a few more are kept as margin).
constexpr uint32_t kLimbBase = 1000000000;
constexpr size_t kLimbDigits = 9;
constexpr size_t kMaxLimbs = 90;

struct BigDecimal {
  std::array<uint32_t, kMaxLimbs> limbs{};
  size_t count = 0;
};

// n := n * factor. A limb times a 32-bit factor plus the carry stays below
// 10^9 * 2^32 + 2^33, well inside 64 bits.
void MultiplySmall(BigDecimal* n, uint32_t factor) {
  uint64_t carry = 0;
  for (size_t i = 0; i < n->count; ++i) {
    const uint64_t product = uint64_t{n->limbs[i]} * factor + carry;
    n->limbs[i] = static_cast<uint32_t>(product % kLimbBase);
    carry = product / kLimbBase;
  }
  while (carry != 0) {
    n->limbs[n->count++] = static_cast<uint32_t>(carry % kLimbBase);
    carry /= kLimbBase;
  }
}

void MultiplyByPowerOfTwo(BigDecimal* n, int power) {
  for (; power >= 31; power -= 31) MultiplySmall(n, uint32_t{1} << 31);
  if (power > 0) MultiplySmall(n, uint32_t{1} << power);
}

void MultiplyByPowerOfFive(BigDecimal* n, int power) {
  constexpr std::array<uint32_t, 14> kPowersOfFive = {
      1,     5,      25,      125,     625,      3125,      15625,
      78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};
  for (; power >= 13; power -= 13) MultiplySmall(n, kPowersOfFive[13]);
  if (power > 0) MultiplySmall(n, kPowersOfFive[static_cast<size_t>(power)]);
}

// The first significant digits of a number, cut, and the power of ten of the
// first one.
constexpr size_t kSignificantDigits = 12;
struct DecimalExpansion {
  std::array<int, kSignificantDigits> digits{};
  int power = 0;
};

// The exact expansion of a finite magnitude above 0.
DecimalExpansion ExpandDecimal(double magnitude) {
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = biased_exponent - 1075;
  }
  // Fewer factors of 5 to multiply in; the value stays the same.
  while (exponent < 0 && (mantissa & 1) == 0) {
    mantissa >>= 1;
    ++exponent;
  }

  BigDecimal n;
  while (mantissa != 0) {
    n.limbs[n.count++] = static_cast<uint32_t>(mantissa % kLimbBase);
    mantissa /= kLimbBase;
  }
  if (exponent >= 0) {
    MultiplyByPowerOfTwo(&n, exponent);
  } else {
    MultiplyByPowerOfFive(&n, -exponent);
  }

  // The digits of the most significant limb, then nine of each limb below,
  // until enough are taken.
  std::array<int, kSignificantDigits + kLimbDigits> leading{};
  size_t taken = 0;
  std::array<int, kLimbDigits> top{};
  size_t top_digits = 0;
  for (uint32_t limb = n.limbs[n.count - 1]; limb != 0; limb /= 10) {
    top[top_digits++] = static_cast<int>(limb % 10);
  }
  // Digits of the whole integer: those of the top limb and nine per limb below.
  const size_t integer_digits = top_digits + kLimbDigits * (n.count - 1);
  while (top_digits > 0) leading[taken++] = top[--top_digits];
  for (size_t i = n.count - 1; i > 0 && taken < kSignificantDigits; --i) {
    uint32_t limb = n.limbs[i - 1];
    for (size_t j = kLimbDigits; j > 0; --j) {
      leading[taken + j - 1] = static_cast<int>(limb % 10);
      limb /= 10;
    }
    taken += kLimbDigits;
  }

  DecimalExpansion expansion;
  std::copy_n(leading.begin(), kSignificantDigits, expansion.digits.begin());
  expansion.power = static_cast<int>(integer_digits) - 1 + std::min(exponent, 0);
  return expansion;
}

}  // namespace

IntegerReading ParseInteger(std::string_view text) {
  const IntegerScan scan = ScanInteger(text, SkipBlanks(text));
  if (scan.error_position != 0) return IntegerReading{0, scan.error_position};
  if (scan.end != text.size()) return IntegerReading{0, PositionOf(scan.end)};
  return IntegerReading{scan.value, 0};
}

RealReading ParseReal(std::string_view text) {
  const size_t size = text.size();
  size_t i = SkipBlanks(text);
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= size) return RealFailure(PositionOf(size));

  // The digits pass the largest real while they are built: the reading
  // fails, whatever the scale would make of them.
  double digits = 0;
  bool digits_too_large = false;
  const auto take_digit = [&](char c) {
    digits = digits * 10 + DecimalDigitValue(c);
    digits_too_large = digits_too_large || digits > kLargestReal;
  };
  const size_t integer_start = i;
  for (; i < size && IsDecimalDigit(text[i]); ++i) take_digit(text[i]);
  const bool has_integer_digits = i > integer_start;
  int64_t fraction_digits = 0;
  if (i < size && text[i] == '.') {
    for (++i; i < size && IsDecimalDigit(text[i]); ++i) {
      take_digit(text[i]);
      ++fraction_digits;
    }
  } else if (!has_integer_digits) {
    return RealFailure(PositionOf(i));
  }

  int32_t exponent = 0;
  if (i < size && (text[i] == 'E' || text[i] == 'e')) {
    const IntegerScan scan = ScanInteger(text, i + 1);
    if (scan.error_position != 0) return RealFailure(scan.error_position);
    if (scan.value < -kLargestExponent || scan.value > kLargestExponent) {
      return RealFailure(PositionOf(scan.end));
    }
    exponent = scan.value;
    i = scan.end;
  }
  if (i != size) return RealFailure(PositionOf(i));

  // The number is complete; digits, a scale or a result out of range fail
  // at the end.
  const int64_t scale = exponent - fraction_digits;
  if (digits_too_large || scale > kLargestScale || scale < kSmallestScale) {
    return RealFailure(PositionOf(size));
  }
  if (digits == 0) return RealReading{0, 0};
  // The quick reading is exactly rounded; from 1 on its result is at least
  // 10^-22, far above the smallest real, and one strictly below the largest
  // real comes from an exact value below it too.
  double magnitude = 0;
  const bool quick = kDoubleOperationsRoundOnce && scale >= -22 && scale <= 22;
  if (quick) {
    magnitude = scale >= 0 ? digits * kExactPowersOfTen[static_cast<size_t>(scale)]
                           : digits / kExactPowersOfTen[static_cast<size_t>(-scale)];
  }
  if (!quick || magnitude >= kLargestReal) {
    const ScaledMagnitude scaled = ScaleExactly(digits, static_cast<int>(scale));
    if (scaled.beyond_largest) return RealFailure(PositionOf(size));
    if (scaled.value == 0) return RealReading{0, 0};
    magnitude = scaled.value;
  }
  return RealReading{negative ? -magnitude : magnitude, 0};
}

std::string FormatInteger(int64_t value) {
  // The magnitude in unsigned arithmetic, so the most negative value works.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::array<char, 20> reversed{};
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text;
  if (value < 0) text += '-';
  while (count > 0) text += reversed[--count];
  return text;
}

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  const int d = std::clamp(decimals, 0, 11);
  DecimalExpansion expansion;
  if (value != 0) expansion = ExpandDecimal(std::fabs(value));
  std::array<int, kSignificantDigits>& digit = expansion.digits;
  int power = expansion.power;

  // Keep the digits down to the d-th decimal, at most 11, and round half up
  // on the first digit not kept.
  const int k = std::min(d + power + 1, 11);
  int kept = std::max(k, 0);
  if (k >= 0 && digit[static_cast<size_t>(k)] >= 5) {
    int i = k - 1;
    for (; i >= 0 && digit[static_cast<size_t>(i)] == 9; --i) digit[static_cast<size_t>(i)] = 0;
    if (i >= 0) {
      ++digit[static_cast<size_t>(i)];
    } else {
      digit[0] = 1;
      kept = 1;
      ++power;
    }
  }

  std::string text;
  if (value < 0) text += '-';
  int next = 0;
  const auto put_next_digit = [&] {
    text += next < kept ? static_cast<char>('0' + digit[static_cast<size_t>(next)]) : '0';
    ++next;
  };
  if (power < 0) {
    text += '0';
  } else {
    for (int p = 0; p <= power; ++p) put_next_digit();
  }
  if (d > 0) {
    text += '.';
    const int zeros = power < -1 ? std::min(-power - 1, d) : 0;
    text.append(static_cast<size_t>(zeros), '0');
    for (int p = zeros; p < d; ++p) put_next_digit();
  }
  return text;
}

}  // namespace moltar
