// What an instruction-set kernel of the block scanner gives it: the
// carriage returns of a 64-byte window, the blanks of the 32 bytes at a line's start,
// and the two numbers of a line read at once. The kernels (portable,
// SSE2, AVX2; line_scan/kernel_portable.h and the others) give the same answers
// for the same bytes, bit for bit; they differ only in the instructions.
//
// Guarantees: constants and small types only, no state; every function of a
// kernel reads exactly the bytes its comment names (the scanner keeps them
// within the block and its slack) and is inlined into the scanner's passes.
#ifndef MOLTAR_INPUT_LINE_SCAN_KERNEL_H_
#define MOLTAR_INPUT_LINE_SCAN_KERNEL_H_

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace moltar::line_scan {

// A kernel's CarriageReturnsOf reads kWindow bytes; its BlanksOf reads the
// kLineBytes bytes at a line's start; its FieldDigitsOf reads the 8 bytes
// in front of each number's end, both numbers at once (Trick 3); its
// CountOnes counts the bits of a mask. A kernel per instruction set is
// Trick 7.
inline constexpr size_t kWindow = 64;
inline constexpr size_t kLineBytes = 32;

// The two numbers of a line: the byte field's last digits and the rate's,
// and whether every byte read for each is a decimal digit.
struct FieldDigits {
  uint64_t bytes;
  uint64_t rate;
  // The byte field's 8 bytes in bits 0..7, the rate's in 8..15: set for a
  // digit or a byte not read.
  uint32_t digit_bits;
  bool AllDigits() const { return digit_bits == 0xFFFF; }
  bool ByteDigitsOnly() const { return (digit_bits & 0xFF) == 0xFF; }
  bool RateDigitsOnly() const { return digit_bits >> 8 == 0xFF; }
};

// What a kernel supplies: static functions, each inlined into the passes.
//   CarriageReturnsOf(p)  the carriage returns of the kWindow bytes at p,
//                         bit i for byte i (Trick 1)
//   BlanksOf(p)           the blanks of the kLineBytes bytes at p
//   FieldDigitsOf(byte_end, rate_end, counts)
//                         both numbers of a line at once (Trick 3)
//   CountOnes(bits)       the bits set in a mask
template <class Kernel>
concept ScanKernel = requires(const char* p, size_t counts, uint64_t bits) {
  { Kernel::CarriageReturnsOf(p) } -> std::same_as<uint64_t>;
  { Kernel::BlanksOf(p) } -> std::same_as<uint64_t>;
  { Kernel::FieldDigitsOf(p, p, counts) } -> std::same_as<FieldDigits>;
  { Kernel::CountOnes(bits) } -> std::same_as<uint64_t>;
};

// A kernel that also works out the blanks of a whole kWindow bytes at once
// (WindowBlanksOf(p)): the fast pass then takes each line's blanks from
// those of its window and the one before instead of from BlanksOf.
template <class Kernel>
concept WindowBlanksKernel = ScanKernel<Kernel> && requires(const char* p) {
  { Kernel::WindowBlanksOf(p) } -> std::same_as<uint64_t>;
};

// How many digits of the byte field and of the rate to read, 0..15 each,
// in one number: the byte field's count times kCountsRead plus the rate's.
// A count above 8 reads the last 8 bytes, for lines that a reading tells
// nothing; a count of 16 or more is read as 15.
inline constexpr size_t kCountsRead = 16;
constexpr size_t FieldCounts(size_t byte_count, size_t rate_count) {
  const auto saturated = [](size_t count) { return count < kCountsRead ? count : kCountsRead - 1; };
  return saturated(byte_count) * kCountsRead + saturated(rate_count);
}
constexpr size_t ByteCountOf(size_t counts) { return counts / kCountsRead; }
constexpr size_t RateCountOf(size_t counts) { return counts % kCountsRead; }

// A number of `count` digits is read from the last min(count, 8) of the 8
// bytes before its end, and a "+" first - where the number rules take a
// sign - counts as a leading zero; a count above 8 reads the last 8 bytes
// and no sign. kKeptBytes[count]: 0xFF for each byte read, in memory order
// from the lowest byte (the bytes as LoadLittleEndian64 gives them).
// kSignBytes[count]: 0xFF at the byte where a sign may stand.
inline constexpr std::array<uint64_t, kCountsRead> kKeptBytes = [] {
  std::array<uint64_t, kCountsRead> keep{};
  for (size_t n = 1; n < kCountsRead; ++n) keep[n] = ~uint64_t{0} << (8 * (8 - (n < 8 ? n : 8)));
  return keep;
}();
inline constexpr std::array<uint64_t, kCountsRead> kSignBytes = [] {
  std::array<uint64_t, kCountsRead> sign{};
  for (size_t n = 1; n <= 8; ++n) sign[n] = uint64_t{0xFF} << (8 * (8 - n));
  return sign;
}();

// The number whose decimal digit values are the 8 bytes of `values`, the
// lowest byte the first digit (leading zeros where fewer were read): three
// steps of multiply-adds, pairs, fours, eights. For values above 9 the
// result is meaningless but defined.
inline uint64_t NumberOfDigitValues(uint64_t values) {
  uint64_t v = values * 10 + (values >> 8);                           // pairs
  v = (((v & 0x000000FF000000FFu) * 0x000F424000000064u) +            // 100, 10^6
       (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>  // 1, 10^4
      32;
  return v;
}

// The number of bits set in `bits`, for a kernel's CountOnes: std::popcount
// where the target has an instruction for it. A baseline x86-64 build has
// none, and there std::popcount is a call into the compiler's runtime of
// about 21 instructions; the sum of bits in ever wider fields (SWAR), with
// one multiply, takes 12 and is inlined.
inline uint64_t CountOnesWithoutInstruction(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return (bits * 0x0101010101010101u) >> 56;
}
inline uint64_t CountOnes(uint64_t bits) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  return CountOnesWithoutInstruction(bits);
#else
  return static_cast<uint64_t>(std::popcount(bits));
#endif
}

}  // namespace moltar::line_scan

#endif  // MOLTAR_INPUT_LINE_SCAN_KERNEL_H_
