// The SSE2 kernel of the block scanner: masks by 16-byte compares and both
// numbers of a line read together in one register. Every x86-64 build has
// it, and so does a 32-bit x86 build with -msse2; it gives what the portable
// kernel gives, bit for bit.
#ifndef MOLTAR_INPUT_LINE_SCAN_KERNEL_SSE2_H_
#define MOLTAR_INPUT_LINE_SCAN_KERNEL_SSE2_H_

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "input/line_rules.h"
#include "input/line_scan.h"
#include "input/line_scan/kernel.h"

namespace moltar::line_scan {

// kPairMasks[FieldCounts(a, b)].keep: 16 bytes, the last a of the low
// half and the last b of the high half 0xFF, the others 0; a count above 8
// keeps all 8. `sign` holds "+" - "0" where the first byte of each number
// of at most 8 is kept, and 0 elsewhere. A mask takes a cache line of its
// own, so that the scanner's shape cache finds it with one and.
struct alignas(64) PairMask {
  uint8_t keep[16];
  uint8_t sign[16];
};
inline constexpr std::array<PairMask, kCountsRead* kCountsRead> kPairMasks = [] {
  constexpr uint8_t kPlusValue = static_cast<uint8_t>('+' - '0');
  std::array<PairMask, kCountsRead * kCountsRead> masks{};
  for (size_t a = 0; a < kCountsRead; ++a) {
    for (size_t b = 0; b < kCountsRead; ++b) {
      PairMask& mask = masks[FieldCounts(a, b)];
      for (size_t i = 8 - std::min<size_t>(a, 8); i < 8; ++i) mask.keep[i] = 0xFF;
      for (size_t i = 16 - std::min<size_t>(b, 8); i < 16; ++i) mask.keep[i] = 0xFF;
      if (a >= 1 && a <= 8) mask.sign[8 - a] = kPlusValue;
      if (b >= 1 && b <= 8) mask.sign[16 - b] = kPlusValue;
    }
  }
  return masks;
}();

struct Sse2Kernel {
  static uint64_t CountOnes(uint64_t bits) { return line_scan::CountOnes(bits); }
  static uint64_t ByteMask(__m128i bytes) {
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
  }

  static __m128i Load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }

  static uint64_t CarriageReturnsOf(const char* p) {
    const __m128i cr = _mm_set1_epi8(kCarriageReturn);
    uint64_t returns = 0;
    for (size_t at = 0; at < kWindow; at += 16) {
      returns |= ByteMask(_mm_cmpeq_epi8(Load16(p + at), cr)) << at;
    }
    return returns;
  }

  static uint64_t BlanksOf(const char* p) {
    const __m128i blank = _mm_set1_epi8(kBlank);
    return ByteMask(_mm_cmpeq_epi8(Load16(p), blank)) |
           ByteMask(_mm_cmpeq_epi8(Load16(p + 16), blank)) << 16;
  }

  // The 8 bytes before `byte_end` and before `rate_end` in one register, as
  // digit values, with the bytes in front of the digits `counts` counts
  // cleared; *digit_bits has bit i set when byte i of the register is a
  // digit or cleared (the byte field's in bits 0..7, the rate's in 8..15).
  static __m128i FieldDigitValues(const char* byte_end, const char* rate_end, size_t counts,
                                  uint32_t* digit_bits) {
    const __m128i words =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(byte_end - 8)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rate_end - 8)));
    const PairMask& mask = kPairMasks[counts];
    const __m128i read = _mm_and_si128(_mm_sub_epi8(words, _mm_set1_epi8('0')),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(mask.keep)));
    // A "+" first, where the number rules take a sign, is a leading zero.
    // (Where `sign` is 0 the bytes it clears are 0 already.)
    const __m128i values = _mm_andnot_si128(
        _mm_cmpeq_epi8(read, _mm_load_si128(reinterpret_cast<const __m128i*>(mask.sign))), read);
    // A kept byte is a digit when its value is at most 9; the others are 0.
    *digit_bits = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_subs_epu8(values, _mm_set1_epi8(9)), _mm_setzero_si128())));
    return values;
  }

  // Trick 3: both numbers read together, in three steps of multiply-adds:
  // pairs, fours, eights.
  static FieldDigits FieldDigitsOf(const char* byte_end, const char* rate_end, size_t counts) {
    uint32_t digit_bits;
    const __m128i digits = FieldDigitValues(byte_end, rate_end, counts, &digit_bits);
    const __m128i pairs = _mm_add_epi16(
        _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
        _mm_srli_epi16(digits, 8));
    const __m128i fours =
        _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * first + second
    const __m128i eights =
        _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
    return {LowLane(eights), LowLane(_mm_unpackhi_epi64(eights, eights)), digit_bits};
  }

  // The low 64 bits of a register: one move on x86-64; a 32-bit build has
  // no such move and stores them.
  static uint64_t LowLane(__m128i value) {
#if defined(__x86_64__)
    return static_cast<uint64_t>(_mm_cvtsi128_si64(value));
#else
    uint64_t low;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), value);
    return low;
#endif
  }
};
static_assert(ScanKernel<Sse2Kernel>);

}  // namespace moltar::line_scan

#endif  // __SSE2__
#endif  // MOLTAR_INPUT_LINE_SCAN_KERNEL_SSE2_H_
