// The portable kernel of the block scanner: masks and numbers eight bytes at
// a time in 64-bit words (SWAR), with no instruction a C++ compiler lacks
// on any machine. It is the scan of arm64, armhf, s390x and every other
// target without SSE2, and the kernel the others are tested against.
//
// Design: a word holds 8 bytes of the log, the first in its lowest byte
// (LoadLittleEndian64). A byte compare sets the top bit of each byte that
// equals the byte sought - exactly, for every byte value, because the
// lower seven bits are added without a carry out of the byte - and a
// multiply gathers the eight top bits into eight bits in byte order. A
// number's digit values are its bytes XOR "0", below 10 exactly for the
// digits; the same add finds the bytes that are not.
#ifndef MOLTAR_INPUT_LINE_SCAN_KERNEL_PORTABLE_H_
#define MOLTAR_INPUT_LINE_SCAN_KERNEL_PORTABLE_H_

#include <cstddef>
#include <cstdint>

#include "input/line_rules.h"
#include "input/line_scan.h"
#include "input/line_scan/kernel.h"
#include "input/little_endian.h"

namespace moltar::line_scan {

struct PortableKernel {
  static constexpr uint64_t kOnes = 0x0101010101010101u;
  static constexpr uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Fu;
  static constexpr uint64_t kTopBits = 0x8080808080808080u;
  static constexpr uint64_t Repeated(char byte) { return kOnes * static_cast<unsigned char>(byte); }

  // The top bit of each byte of `word` that differs from `byte`; the rest
  // 0. (The scanner wants the bytes that are equal: the complement is taken
  // once, after gathering.)
  static uint64_t BytesDiffering(uint64_t word, char byte) {
    const uint64_t x = word ^ Repeated(byte);
    return (((x & kLowSevenBits) + kLowSevenBits) | x) & kTopBits;
  }

  // The top bits of the 8 bytes as bits 0..7, byte i's as bit i: bit 8i + 7
  // moves to bit 56 + i, and no two of the 64 products land on the same
  // bit, so nothing carries.
  static uint64_t TopBitsGathered(uint64_t top_bits) {
    return top_bits * 0x0002040810204081u >> 56;
  }

  static uint64_t CountOnes(uint64_t bits) { return line_scan::CountOnes(bits); }

  // The bytes equal to `byte` of the `count` bytes at `p` (a multiple of 8,
  // at most 64): bit i for byte i.
  static uint64_t BytesEqualOf(const char* p, size_t count, char byte) {
    uint64_t differing = 0;
    for (size_t at = 0; at < count; at += 8) {
      differing |= TopBitsGathered(BytesDiffering(LoadLittleEndian64(p + at), byte)) << at;
    }
    return count == 64 ? ~differing : ~differing & ((uint64_t{1} << count) - 1);
  }

  // The carriage returns of the kWindow bytes at `p`: bit i for byte i.
  static uint64_t CarriageReturnsOf(const char* p) {
    return BytesEqualOf(p, kWindow, kCarriageReturn);
  }

  // The blanks of the kLineBytes bytes at `p`: bit i for byte i.
  static uint64_t BlanksOf(const char* p) { return BytesEqualOf(p, kLineBytes, kBlank); }

  // The blanks of the kWindow bytes at `p`: bit i for byte i. The fast pass
  // works them out once a window (Trick 7), beside its carriage returns, and takes a
  // line's from them instead of four words a line.
  static uint64_t WindowBlanksOf(const char* p) { return BytesEqualOf(p, kWindow, kBlank); }

  // The digit values of the `count` (0..15) bytes before `end`, the bytes in
  // front of them 0, and in *not_digits the top bit of each byte of the 8
  // that is read and not a digit; a "+" first reads as a 0 (see kSignBytes).
  static uint64_t DigitValuesBefore(const char* end, size_t count, uint64_t* not_digits) {
    uint64_t values = LoadLittleEndian64(end - 8) ^ Repeated('0');
    const uint64_t sign = kSignBytes[count];
    const bool plus_first = ((values ^ kOnes * ('+' ^ '0')) & sign) == 0;
    values &= kKeptBytes[count] & ~(plus_first ? sign : 0);
    *not_digits = (((values & kLowSevenBits) + kOnes * (0x80 - 10)) | values) & kTopBits;
    return values;
  }

  // Trick 3: the numbers that end right before `byte_end` and before
  // `rate_end`, of the digit counts `counts` holds (FieldCounts).
  static FieldDigits FieldDigitsOf(const char* byte_end, const char* rate_end, size_t counts) {
    uint64_t byte_not_digits;
    uint64_t rate_not_digits;
    const uint64_t bytes = DigitValuesBefore(byte_end, ByteCountOf(counts), &byte_not_digits);
    const uint64_t rate = DigitValuesBefore(rate_end, RateCountOf(counts), &rate_not_digits);
    // Almost every line read has digits only, whose bits need no gathering.
    const uint32_t digit_bits =
        (byte_not_digits | rate_not_digits) == 0
            ? 0xFFFFu
            : static_cast<uint32_t>(
                  ~(TopBitsGathered(byte_not_digits) | TopBitsGathered(rate_not_digits) << 8) &
                  0xFFFF);
    return {NumberOfDigitValues(bytes), NumberOfDigitValues(rate), digit_bits};
  }
};
static_assert(WindowBlanksKernel<PortableKernel>);

}  // namespace moltar::line_scan

#endif  // MOLTAR_INPUT_LINE_SCAN_KERNEL_PORTABLE_H_
