// The line shape: where a line's words stand, from the mask of its blanks
// (WordsOf), and the shape cache, a direct-mapped cache of where the
// numbers of a line with given blanks end and how many digits they have
// (CachedShapeOf), kept from block to block; CommonLineOf reads a line of
// the common shape with it.
//
// Guarantees: WordsOf finds the words the line rules split a line into and
// refuses a line by its blanks exactly where the rules do (held by
// ScanLines.DecidesByBlanksWhatTheRulesSayFollowsFromThem); the cache gives
// what BlankShapeOf works out for the same key, whatever it held before.
// Included by line_scan.cc only.
#ifndef MOLTAR_INPUT_LINE_SCAN_SHAPE_CACHE_H_
#define MOLTAR_INPUT_LINE_SCAN_SHAPE_CACHE_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "input/line_rules.h"
#include "input/line_scan.h"
#include "input/line_scan/kernel.h"
#if defined(__SSE2__)
#include "input/line_scan/kernel_sse2.h"
#endif

namespace moltar::line_scan {

inline uint64_t LowBits(size_t n) { return (uint64_t{1} << n) - 1; }  // n <= 63

// The blanks of a line of up to kTransferLineCapacity characters: bit i of
// the 128 for character i. WordsOf reads such a mask with the same
// operations as the 64 bits of a shorter line, which are defined for both.
struct WideMask {
  uint64_t low = 0;
  uint64_t high = 0;
};

inline WideMask operator&(WideMask a, WideMask b) { return {a.low & b.low, a.high & b.high}; }
inline WideMask operator~(WideMask a) { return {~a.low, ~a.high}; }
inline bool IsEmpty(uint64_t bits) { return bits == 0; }
inline bool IsEmpty(WideMask bits) { return (bits.low | bits.high) == 0; }
// Bit i + 1 set where bit i was.
inline uint64_t ShiftedUp(uint64_t bits) { return bits << 1; }
inline WideMask ShiftedUp(WideMask bits) {
  return {bits.low << 1, bits.high << 1 | bits.low >> 63};
}
inline uint64_t WithoutLowest(uint64_t bits) { return bits & (bits - 1); }
inline WideMask WithoutLowest(WideMask bits) {
  if (bits.low != 0) return {bits.low & (bits.low - 1), bits.high};
  return {0, bits.high & (bits.high - 1)};
}
// The lowest bit set: 64 or 128 when there is none.
inline size_t LowestAt(uint64_t bits) { return static_cast<size_t>(std::countr_zero(bits)); }
inline size_t LowestAt(WideMask bits) {
  if (bits.low != 0) return static_cast<size_t>(std::countr_zero(bits.low));
  return 64 + static_cast<size_t>(std::countr_zero(bits.high));
}
// Bits 0..n-1, for n up to the width.
template <class Mask>
Mask FirstBits(size_t n);
template <>
inline uint64_t FirstBits<uint64_t>(size_t n) {
  return n >= 64 ? ~uint64_t{0} : LowBits(n);
}
template <>
inline WideMask FirstBits<WideMask>(size_t n) {
  return {FirstBits<uint64_t>(n), n <= 64 ? 0 : FirstBits<uint64_t>(n - 64)};
}

// Where the words of a line of `size` characters stand, from its blanks
// (none beyond the line): the line's blanks alone refuse it with one word,
// more than three or a blank last, whose rate text reads as no integer.
// Otherwise the rate is its last word and the byte count its second of
// three; a line of two words has an empty byte count, at its rate's start.
// For a refused line the places say nothing.
struct LineWords {
  bool refused;
  size_t byte_start;
  size_t byte_end;
  size_t rate_start;
};

template <class Mask>
inline LineWords WordsOf(Mask blanks, size_t size) {
  const Mask characters = ~blanks & FirstBits<Mask>(size);
  const Mask word_starts = characters & ~ShiftedUp(characters);
  const Mask second_on = WithoutLowest(word_starts);
  const Mask third_on = WithoutLowest(second_on);
  // A missing second word makes its start the width.
  const size_t second_start = LowestAt(second_on);
  const bool two_words = IsEmpty(third_on);
  const bool blank_last = size != 0 && !IsEmpty(blanks & ~FirstBits<Mask>(size - 1));
  LineWords words;
  words.refused = IsEmpty(second_on) || !IsEmpty(WithoutLowest(third_on)) || blank_last;
  words.rate_start = two_words ? second_start : LowestAt(third_on);
  words.byte_start = two_words ? words.rate_start : second_start;
  words.byte_end = two_words ? words.rate_start : LowestAt(blanks & ~FirstBits<Mask>(second_start));
  return words;
}

// The blanks of the first kTransferLineCapacity characters of a line of
// `size` (more than kLineBytes) characters, of which the rules read no more.
// No load reaches past the line's end by more than kLineBytes - 1 bytes.
template <ScanKernel Kernel>
inline WideMask WideBlanksOf(const char* line, size_t size) {
  static_assert(kTransferLineCapacity <= 3 * kLineBytes && kLineBytes == 32);
  const size_t read = std::min(size, kTransferLineCapacity);
  // The last 32 bytes are read only from a line that has them; a shorter
  // line, whose characters all lie in the first 64, reads its second 32
  // again instead.
  const char* const last = line + (size >= 2 * kLineBytes ? 2 : 1) * kLineBytes;
  WideMask blanks{Kernel::BlanksOf(line) | Kernel::BlanksOf(line + kLineBytes) << kLineBytes,
                  Kernel::BlanksOf(last)};
  return blanks & FirstBits<WideMask>(read);
}

// A line of the common shape is three words - the code word, the byte
// count and the rate - the last two of 1 to 8 digits, or two words - the
// code word and the rate, with no byte count - with runs of blanks of any
// length between them and no blank last. Where its numbers stand follows
// from its blanks alone: BlankShape says where the byte count ends and how
// many digits each number has, or that the line has another shape. A line
// of one word or of more than three, or with a blank last, is refused by
// its shape alone - its rate text reads as no integer - and is given the
// shape of a line whose rate has no digits, which is not admitted either.
// A line of another shape is given the byte count that ends with its
// carriage return, 8 characters long: no reading finds it all digits.
struct BlankShape {
  size_t byte_end;  // at most the line's size + 1: within the line and its end
  size_t counts;    // FieldCounts of the byte count's digits and the rate's
};

// The shape of a line of `size` (up to kLineBytes) characters whose blanks
// are `blanks`. Out of line: CachedShapeOf calls it only for a kind of blanks
// it has not seen, and inlined, its code takes registers from the fast pass
// (about 10% slower).
[[gnu::noinline]] inline BlankShape BlankShapeOf(uint64_t blanks, size_t size) {
  const LineWords words = WordsOf(blanks, size);
  const size_t byte_digits = words.byte_end - words.byte_start;
  const size_t rate_digits = size - words.rate_start;
  BlankShape shape;
  shape.byte_end = words.refused ? 0 : words.byte_end;
  shape.counts = words.refused ? FieldCounts(0, 0) : FieldCounts(byte_digits, rate_digits);
  if (!words.refused && (byte_digits > 8 || rate_digits - 1 >= 8)) {
    shape.byte_end = size + 1;
    shape.counts = FieldCounts(8, 8);
  }
  return shape;
}

// Trick 2: the shape cache (ShapeCache, line_scan.h), direct-mapped: the
// key - a line's blanks and size - picks one of ShapeCache::kCount slots by
// a multiplicative hash, and a line whose key the slot does not hold works
// its shape out and takes the slot. A log has few layouts, so most lines
// find theirs here. Two layouts whose keys pick the same slot evict each
// other on every line: a log alternating "Z 123 1532" and "Zm   456 2345"
// takes 176 instructions a line, against 91 with "Zm  456 2345" in the
// second's place (callgrind, the AVX2 scan); no two single-blank layouts of
// 3- and 4-digit rates collide.
//
// A slot holds the key in its high bits and the shape in its low 16: the
// low 6 bits the byte count's end, the next 8 the counts; those bits alone,
// kept in place, are the offset of the counts' PairMask. The packing is in
// the three functions below only.
inline constexpr int kShapeSlotBits = 11;
inline constexpr uint64_t kShapeByteEndBits = 63;
inline constexpr int kShapeCountsShift = 6;
static_assert(kLineBytes == 32 && kCountsRead * kCountsRead == 256);
static_assert(ShapeCache::kCount == size_t{1} << kShapeSlotBits);
// No key - a line's blanks and size - reaches the empty slot's.
static_assert(ShapeCache::kEmpty >> 16 > (uint64_t{kLineBytes} << kLineBytes) * 2);
#if defined(__SSE2__)
static_assert(sizeof(PairMask) == size_t{1} << kShapeCountsShift);
#endif

inline uint64_t PackedShape(uint64_t key, const BlankShape& shape) {
  return key << 16 | shape.counts << kShapeCountsShift | shape.byte_end;
}
inline BlankShape UnpackedShape(uint64_t slot) {
  return {static_cast<size_t>(slot & kShapeByteEndBits),
          static_cast<size_t>(slot >> kShapeCountsShift & 0xFF)};
}
inline uint64_t PackedKey(uint64_t slot) { return slot >> 16; }

// The shape of a line of `size` (up to kLineBytes) characters whose blanks
// are `blanks`, from the cache, which keeps it for the next line of the
// same key.
inline BlankShape CachedShapeOf(uint64_t blanks, size_t size, ShapeCache* cache) {
  const uint64_t key = blanks | uint64_t{size} << kLineBytes;
  uint64_t& slot =
      cache->slots[static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - kShapeSlotBits))];
  if (PackedKey(slot) != key) [[unlikely]]
    slot = PackedShape(key, BlankShapeOf(blanks, size));
  return UnpackedShape(slot);
}

// What CommonLineOf found: the two numbers, and `uncommon` set for a line
// of another shape or with anything but digits where the numbers were read,
// whose numbers then say nothing.
struct CommonLine {
  bool uncommon;
  FieldDigits fields;
};

// The line [line, line + size) of at most kLineBytes, whose blanks are
// `blanks` (bit i for byte i, none at or past its end).
template <ScanKernel Kernel>
[[gnu::always_inline]] inline CommonLine CommonLineOfBlanks(const char* line, size_t size,
                                                            uint64_t blanks,
                                                            ShapeCache* shape_cache) {
  const BlankShape shape = CachedShapeOf(blanks, size, shape_cache);
  CommonLine common;
  common.fields = Kernel::FieldDigitsOf(line + shape.byte_end, line + size, shape.counts);
  common.uncommon = !common.fields.AllDigits();
  return common;
}

template <ScanKernel Kernel>
[[gnu::always_inline]] inline CommonLine CommonLineOf(const char* line, size_t size,
                                                      ShapeCache* shape_cache) {
  return CommonLineOfBlanks<Kernel>(line, size, Kernel::BlanksOf(line) & LowBits(size),
                                    shape_cache);
}

}  // namespace moltar::line_scan

#endif  // MOLTAR_INPUT_LINE_SCAN_SHAPE_CACHE_H_
