// The AVX2 kernel of the block scanner: the SSE2 kernel with 32-byte
// compares and the multiply-adds of SSSE3 and SSE4.1, in functions built
// for AVX2 and the BMI bit operations. ScanLinesAvx2 inlines them, and the
// whole scan with them; call it only where CpuHasAvx2Scan() is true.
#ifndef MOLTAR_INPUT_LINE_SCAN_KERNEL_AVX2_H_
#define MOLTAR_INPUT_LINE_SCAN_KERNEL_AVX2_H_

#include "input/line_scan.h"

#if MOLTAR_HAVE_AVX2_SCAN
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "input/line_rules.h"
#include "input/line_scan/kernel.h"
#include "input/line_scan/kernel_sse2.h"

#define MOLTAR_AVX2_TARGET gnu::target("avx2,bmi,bmi2,popcnt")

namespace moltar::line_scan {

struct Avx2Kernel {
  // The scan is compiled for popcnt.
  [[MOLTAR_AVX2_TARGET]] static uint64_t CountOnes(uint64_t bits) {
    return static_cast<uint64_t>(std::popcount(bits));
  }
  [[MOLTAR_AVX2_TARGET]] static uint64_t ByteMask32(__m256i bytes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
  }

  [[MOLTAR_AVX2_TARGET]] static uint64_t CarriageReturnsOf(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i cr = _mm256_set1_epi8(kCarriageReturn);
    return ByteMask32(_mm256_cmpeq_epi8(low, cr)) | (ByteMask32(_mm256_cmpeq_epi8(high, cr)) << 32);
  }

  [[MOLTAR_AVX2_TARGET]] static uint64_t BlanksOf(const char* p) {
    static_assert(kLineBytes == 32);
    return ByteMask32(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                        _mm256_set1_epi8(kBlank)));
  }

  // Sse2Kernel::FieldDigitsOf with the multiply-adds of SSSE3 and SSE4.1:
  // pairs and fours in one instruction each, eights after packing the fours
  // to 16 bits.
  [[MOLTAR_AVX2_TARGET]] static FieldDigits FieldDigitsOf(const char* byte_end,
                                                          const char* rate_end, size_t counts) {
    uint32_t digit_bits;
    const __m128i digits = Sse2Kernel::FieldDigitValues(byte_end, rate_end, counts, &digit_bits);
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));  // 10 * first + second
    const __m128i fours =
        _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * first + second
    const __m128i eights =
        _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000, 1
    return {static_cast<uint32_t>(_mm_cvtsi128_si32(eights)),
            static_cast<uint32_t>(_mm_extract_epi32(eights, 1)), digit_bits};
  }
};
static_assert(ScanKernel<Avx2Kernel>);

}  // namespace moltar::line_scan

#endif  // MOLTAR_HAVE_AVX2_SCAN
#endif  // MOLTAR_INPUT_LINE_SCAN_KERNEL_AVX2_H_
