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
// takes the exact path, in 64-bit words. A positive scale multiplies the
// digits' 53-bit mantissa by 10^scale (below 2^127, two words): the product
// is exact in three words, and its first 54 bits with a sticky bit for the
// rest round it once. A negative scale divides by 10^k = 5^k * 2^k: a double
// division gives a guess within a few units of the last place, and each
// neighbour's midpoint m * 2^e is compared exactly with the value as
// mantissa * 2^shift against m * 5^k (at most 228 bits, four words), the
// guess moving one double while the value lies beyond a midpoint. So every
// text is rounded once, at some hundred instructions. The exact value also
// decides the range, so a value just below the smallest real reads as 0
// even where it would round up to it.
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

// The doubles nearest to 10^0 to 10^74. Up to 10^22 they are the powers
// themselves; beyond, a negative scale's first guess.
constexpr size_t kLastExactPowerOfTen = 22;
constexpr std::array<double, 75> kNearestPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
    1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44,
    1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
    1e60, 1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70, 1e71, 1e72, 1e73, 1e74};

// Whether a double multiplication or division rounds its exact result once
// to a double. Not so where the compiler evaluates in a wider format (x87
// without SSE), which rounds twice; there every scale takes the exact path.
constexpr bool kDoubleOperationsRoundOnce = FLT_EVAL_METHOD == 0;

// The two 64-bit halves of a product of two 64-bit words.
struct WordProduct {
  uint64_t low = 0;
  uint64_t high = 0;
};

constexpr WordProduct MultiplyWords(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ using Uint128 = unsigned __int128;
  const Uint128 product = Uint128{a} * b;
  return {static_cast<uint64_t>(product), static_cast<uint64_t>(product >> 64)};
#else
  // 32-bit targets: four partial products of the halves.
  const uint64_t a_low = a & 0xffffffff;
  const uint64_t a_high = a >> 32;
  const uint64_t b_low = b & 0xffffffff;
  const uint64_t b_high = b >> 32;
  const uint64_t low_low = a_low * b_low;
  const uint64_t high_low = a_high * b_low;
  const uint64_t low_high = a_low * b_high;
  const uint64_t middle = (low_low >> 32) + (high_low & 0xffffffff) + low_high;
  return {(middle << 32) | (low_low & 0xffffffff),
          a_high * b_high + (high_low >> 32) + (middle >> 32)};
#endif
}

// An unsigned integer of kSize 64-bit words, the least significant first.
template <size_t kSize>
using Words = std::array<uint64_t, kSize>;

// a * factor, one word longer than a.
template <size_t kSize>
constexpr Words<kSize + 1> MultiplyByWord(const Words<kSize>& a, uint64_t factor) {
  Words<kSize + 1> product{};
  uint64_t carry = 0;
  for (size_t i = 0; i < kSize; ++i) {
    const WordProduct part = MultiplyWords(a[i], factor);
    product[i] = part.low + carry;
    carry = part.high + (product[i] < carry ? 1 : 0);
  }
  product[kSize] = carry;
  return product;
}

template <size_t kSize>
constexpr int BitLength(const Words<kSize>& n) {
  for (size_t i = kSize; i-- > 0;) {
    if (n[i] != 0) return static_cast<int>(64 * i) + static_cast<int>(std::bit_width(n[i]));
  }
  return 0;
}

// base^0 to base^(kCount - 1), each in kSize words; the caller picks a kSize
// that holds the last.
template <size_t kCount, size_t kSize>
constexpr std::array<Words<kSize>, kCount> PowersOf(uint64_t base) {
  std::array<Words<kSize>, kCount> powers{};
  powers[0][0] = 1;
  for (size_t i = 1; i < kCount; ++i) {
    const Words<kSize + 1> next = MultiplyByWord(powers[i - 1], base);
    std::copy_n(next.begin(), kSize, powers[i].begin());
  }
  return powers;
}

// 10^0 to 10^38 exactly (10^38 < 2^127), for the positive scales.
constexpr auto kWidePowersOfTen = PowersOf<kLargestScale + 1, 2>(10);
// 5^0 to 5^74 exactly (5^74 < 2^172), for the negative ones: 10^-k is
// 5^-k * 2^-k, and the 2^-k only moves the binary exponent.
constexpr auto kExactPowersOfFive = PowersOf<-kSmallestScale + 1, 3>(5);
static_assert(BitLength(kWidePowersOfTen[kLargestScale]) == 127);
static_assert(BitLength(kExactPowersOfFive[-kSmallestScale]) == 172);

// A positive normal double as mantissa * 2^exponent, the mantissa in
// [2^52, 2^53).
constexpr uint64_t kHiddenBit = uint64_t{1} << 52;
struct BinaryDouble {
  uint64_t mantissa = 0;
  int exponent = 0;
};

BinaryDouble BinaryOf(double normal) {
  const uint64_t bits = std::bit_cast<uint64_t>(normal);
  return {(bits & (kHiddenBit - 1)) | kHiddenBit, static_cast<int>(bits >> 52) - 1075};
}

// The double mantissa * 2^exponent, for a mantissa in [2^52, 2^53] whose
// value is a normal double.
double DoubleOf(uint64_t mantissa, int exponent) {
  if (mantissa > kHiddenBit * 2 - 1) {  // carried to 2^53 by rounding
    mantissa >>= 1;
    ++exponent;
  }
  const auto biased = static_cast<uint64_t>(exponent + 1075);
  return std::bit_cast<double>((biased << 52) | (mantissa - kHiddenBit));
}

// A magnitude read by the exact path: the rounded value (0 below the
// smallest real), or the verdict that the exact value passes the largest.
struct ScaledMagnitude {
  double value = 0;
  bool beyond_largest = false;
};

// At 2^126 <= value < 2^127 the 54 leading bits weigh 2^73 each, and the
// largest real is this many of them.
constexpr uint64_t kLargestLeadingBits = ((uint64_t{1} << 40) - 1) << 14;
static_assert(static_cast<double>(kLargestLeadingBits) * 0x1p73 == kLargestReal);

// digits * 10^scale for a scale from 0 to kLargestScale: the product of the
// digits' mantissa and the power is exact in 3 words; its first 54 bits and
// whether any bit below them is set (the sticky bit) round it once.
ScaledMagnitude ScaleUp(BinaryDouble digits, int scale) {
  const Words<3> product =
      MultiplyByWord(kWidePowersOfTen[static_cast<size_t>(scale)], digits.mantissa);
  const int length = BitLength(product);  // at least 53: the mantissa's own
  uint64_t leading = 0;
  bool inexact = false;
  if (length <= 54) {
    leading = product[0] << (54 - length);
  } else {
    const int shift = length - 54;
    const auto word = static_cast<size_t>(shift / 64);
    const int bit = shift % 64;
    leading = product[word] >> bit;
    if (bit != 0 && word + 1 < 3) leading |= product[word + 1] << (64 - bit);
    leading &= (uint64_t{1} << 54) - 1;
    inexact = (product[word] & ((uint64_t{1} << bit) - 1)) != 0;
    for (size_t i = 0; i < word; ++i) inexact = inexact || product[i] != 0;
  }
  // The value lies in [2^top, 2^(top + 1)).
  const int top = length - 1 + digits.exponent;

  ScaledMagnitude scaled;
  if (top > 126 || (top == 126 && (leading > kLargestLeadingBits ||
                                   (leading == kLargestLeadingBits && inexact)))) {
    scaled.beyond_largest = true;
    return scaled;
  }
  uint64_t mantissa = leading >> 1;
  if ((leading & 1) != 0 && (inexact || (mantissa & 1) != 0)) ++mantissa;
  scaled.value = DoubleOf(mantissa, top - 52);
  return scaled;
}

// -1, 0 or 1 as digits * 10^-power is below, at or above n * 2^exponent,
// for n below 2^56, exactly: as digits.mantissa * 2^shift against
// n * 5^power, with shift = digits.exponent - power - exponent moved to
// whichever side keeps it whole.
int CompareScaledDown(BinaryDouble digits, int power, uint64_t n, int exponent) {
  const Words<4> right = MultiplyByWord(kExactPowersOfFive[static_cast<size_t>(power)], n);
  const int right_length = BitLength(right);
  const int shift = digits.exponent - power - exponent;
  const int left_length = 53 + std::max(shift, 0);
  const int shifted_right_length = right_length + std::max(-shift, 0);
  if (left_length != shifted_right_length) return left_length < shifted_right_length ? -1 : 1;
  if (shift < 0) {  // both below 2^53: the right side is one word
    const uint64_t shifted = right[0] << -shift;
    return digits.mantissa < shifted ? -1 : (digits.mantissa > shifted ? 1 : 0);
  }
  // Equal lengths, at most 56 + 172 bits: the left side in 4 words too.
  Words<4> left{};
  const auto word = static_cast<size_t>(shift / 64);
  const int bit = shift % 64;
  left[word] = digits.mantissa << bit;
  if (bit != 0 && word + 1 < 4) left[word + 1] = digits.mantissa >> (64 - bit);
  for (size_t i = 4; i-- > 0;) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

// digits * 10^-power for a power from 1 to -kSmallestScale: a first guess
// by a double division (within a few units of the last place), then moved
// one double at a time while the exact value lies beyond the midpoint to a
// neighbour, each midpoint compared exactly by CompareScaledDown. The value
// is below the digits, so never beyond the largest real.
ScaledMagnitude ScaleDown(double whole, BinaryDouble digits, int power) {
  const BinaryDouble guess = BinaryOf(whole / kNearestPowersOfTen[static_cast<size_t>(power)]);
  ScaledMagnitude scaled;
  // The guess is off by far less than a factor of 2: below 2^-129 the value
  // is below the smallest real, as most tiny texts are.
  if (guess.exponent + 52 < -129) return scaled;
  uint64_t mantissa = guess.mantissa;
  int exponent = guess.exponent;
  for (;;) {
    // The midpoint to the next double up is (2m + 1) * 2^(e - 1); a tie
    // goes to the even mantissa.
    const int above = CompareScaledDown(digits, power, 2 * mantissa + 1, exponent - 1);
    if (above > 0 || (above == 0 && (mantissa & 1) != 0)) {
      if (++mantissa == kHiddenBit * 2) {
        mantissa = kHiddenBit;
        ++exponent;
      }
      continue;
    }
    // Below 2^52 * 2^e the doubles lie half as far apart.
    const bool lowest = mantissa == kHiddenBit;
    const int below = lowest ? CompareScaledDown(digits, power, 4 * mantissa - 1, exponent - 2)
                             : CompareScaledDown(digits, power, 2 * mantissa - 1, exponent - 1);
    if (below < 0 || (below == 0 && (mantissa & 1) != 0)) {
      if (lowest) {
        mantissa = kHiddenBit * 2 - 1;
        --exponent;
      } else {
        --mantissa;
      }
      continue;
    }
    break;
  }
  // Rounding keeps the order, so only a result of exactly the smallest real
  // may come from a value below it.
  const int top = exponent + 52;
  if (top < -128 ||
      (top == -128 && mantissa == kHiddenBit && CompareScaledDown(digits, power, 1, -128) < 0)) {
    return scaled;
  }
  scaled.value = DoubleOf(mantissa, exponent);
  return scaled;
}

// digits * 10^scale exactly, for whole digits from 1 to kLargestReal and a
// scale from kSmallestScale to kLargestScale, rounded once to the nearest
// double, ties to even. Out of line, so that the quick path of ParseReal
// keeps its short prologue.
[[gnu::noinline]] ScaledMagnitude ScaleExactly(double digits, int scale) {
  const BinaryDouble binary = BinaryOf(digits);
  return scale >= 0 ? ScaleUp(binary, scale) : ScaleDown(digits, binary, -scale);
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
  const bool quick = kDoubleOperationsRoundOnce && scale >= -int64_t{kLastExactPowerOfTen} &&
                     scale <= int64_t{kLastExactPowerOfTen};
  if (quick) {
    magnitude = scale >= 0 ? digits * kNearestPowersOfTen[static_cast<size_t>(scale)]
                           : digits / kNearestPowersOfTen[static_cast<size_t>(-scale)];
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
