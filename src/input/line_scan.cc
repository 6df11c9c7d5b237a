// Block scanning of the transfer log.
//
// Design: the block is taken 64 bytes at a time; one mask of its carriage returns per window gives
// the line ends, which are walked with countr_zero. A line of up to 32 characters is then described
// by the mask of blanks in the 32 bytes from its start, and decided without looking at its bytes
// one by one:
//
//   - The common shape is three words - the code word, 1 to 8 digits, 1 to
//     8 digits - or two, the rate with no byte count, with runs of blanks
//     of any length between them and no blank last; right-aligned columns,
//     leading zeros, a "+" before a number and longer code words ("Zmodem")
//     are common too. Where its numbers end and how many digits they have
//     follows from the blanks alone, and a log has few layouts: ShapeMemo
//     keeps the answers in a direct-mapped cache of 2048 slots. Both
//     numbers are read together (one 8-byte load each and a few
//     multiply-adds), which also tells whether they are all digits, and the
//     line is admitted when its first character is a protocol code and the
//     rate is 101..4000. One word, more than three or a blank last refuse a
//     line by its blanks alone.
//   - Every other line with a protocol code is put aside and decided once
//     the chunk's common lines are tallied, by TallyUncommonLine: from the
//     blanks of its first 32 characters, or of its first 80 for a longer
//     line (where the rules cut it), and the same reading of plain digits
//     (a byte count of up to 12 in two parts); it hands other words ("$"
//     and "-" rates, text joined to the rate, points, exponents and signs
//     in the byte field, longer digit runs) to the number rules themselves.
//     Such lines are a few in a hundred. Only long lines in a bucket that
//     adds in order, and those of a chunk walked again, go to
//     ExamineTransferLine. The pass over the common lines has no call in
//     it, so what it holds stays in registers.
//
// Tallying: a decided line adds to a TallyRun of its bucket, or, when it is
// not admitted, adds nothing there through a mask, so the verdict takes no
// branch. Runs are folded into the tallies every 4 KiB of the block
// (at most 4096 lines, which keeps a run's byte sum within what a fold adds
// exactly) and at the end of the scan. A bucket whose byte sum is not a
// small whole number (after a fractional or a huge byte count) takes no
// runs: its lines are all put aside and their byte counts added to it one by
// one, in order, so every sum stays exactly what adding the log's lines in
// order gives. Where a line put aside is added in order to a bucket that
// took runs in its chunk (a fraction, a huge count: the run may hold lines
// after it), or a sum leaves the range of a real, the chunk's tallies are
// put back and it is walked again line by line, in order.
//
// The portable, the SSE2 and the AVX2 scans differ only in how masks and
// numbers are read - their kernels, line_scan_portable.h, line_scan_sse2.h
// and line_scan_avx2.h - and the rules that use them are the same code.
// The portable kernel works on 64-bit words, eight bytes a step; the AVX2
// one is the SSE2 one with 32-byte compares and the multiply-adds of SSSE3
// and SSE4.1, and its scan is compiled for AVX2 and the BMI bit operations.
#include "input/line_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "input/line_scan_avx2.h"
#include "input/line_scan_kernel.h"
#include "input/line_scan_portable.h"
#include "input/line_scan_sse2.h"
#include "text/number.h"

namespace moltar {
namespace {

// Runs are folded after every kFoldBytes bytes of a block.
constexpr size_t kFoldBytes = 4096;
// A decided line is at most kLineBytes long; its masks are built from the
// kLineBytes bytes at its start, and its numbers read from up to
// kReachBefore bytes in front of their ends.
constexpr size_t kReachBefore = 8;
// The run where lines without a protocol code are tallied, and thrown away:
// every bit of a bucket's index set, so that the walk's select of it for a
// line not admitted is an or. kRuns counts the buckets' runs, an unused one
// (kNoBucket) and this one.
constexpr size_t kDiscardRun = 7;
constexpr size_t kRuns = kDiscardRun + 1;
static_assert(kNoBucket < kDiscardRun && (kNoBucket | kDiscardRun) == kDiscardRun);

// The run a line's first character selects: its bucket's, or the discard
// run for a character that is no protocol code.
constexpr std::array<uint8_t, 256> kCodeRuns = [] {
  std::array<uint8_t, 256> runs{};
  for (size_t c = 0; c < runs.size(); ++c) {
    runs[c] = kCodeBuckets[c] == kNoBucket ? kDiscardRun : kCodeBuckets[c];
  }
  return runs;
}();

inline uint64_t LowBits(size_t n) { return (uint64_t{1} << n) - 1; }  // n <= 63

// What the lines of a scan have added to the tallies and not yet folded
// into them: per bucket (and the discard run) the transfers and the rate
// sum in one word, the whole byte sum, and which rates occurred. Adding a
// line is two additions to memory and one store.
struct Tallier {
  // Transfers in the high 32 bits, the rate sum in the low 32: between two
  // folds at most 4096 rates of at most 4000 are added, far below 2^32.
  static constexpr uint64_t kOneTransfer = uint64_t{1} << 32;
  // Rate r of run b was added in this scan when rates_seen[b][r % 4096] is
  // set; a byte of its own, so that marking it is a store, not a
  // read-modify-write. The buckets' rates are at most kHighestRate.
  static constexpr size_t kRateSlots = 4096;
  static_assert(kHighestRate < kRateSlots);

  TallySet* tallies;
  std::array<uint64_t, kRuns> transfers_and_rates{};
  std::array<int64_t, kRuns> whole_byte_sums{};
  std::array<std::array<uint8_t, kRateSlots>, kRuns> rates_seen{};
  // Bit b set: bucket b takes no runs (its byte sum is not a small whole
  // number), so its byte counts are added to it in order.
  uint32_t in_order = 0;
  // Bit b set: a byte count was added to bucket b in order, after folding
  // its run, since the last fold. Where b took runs, that run may hold
  // lines that come after the one added, so its sum may differ from the
  // log's order.
  uint32_t added_in_order = 0;

  // Forgets what the runs gathered since the last fold.
  void DropRuns() {
    transfers_and_rates = {};
    whole_byte_sums = {};
  }

  // Forgets everything gathered, the rates seen included, and takes the
  // buckets' way of adding anew.
  void Forget() {
    DropRuns();
    for (auto& seen : rates_seen) seen.fill(0);
    Fold();
  }

  // Add, for a line that counts when `keep` is all ones and not when it is
  // 0, without a branch: a line that does not count adds nothing but a
  // mark for rate 0, which no bucket's rates include. Its rate is below
  // 2^32 and, when it counts, admitted.
  void AddKept(size_t b, uint64_t bytes, uint64_t rate, uint64_t keep) {
    transfers_and_rates[b] += (kOneTransfer | rate) & keep;
    whole_byte_sums[b] += static_cast<int64_t>(bytes & keep);
    rates_seen[b][static_cast<size_t>(rate & keep)] = 1;
  }

  void Add(size_t b, int64_t bytes, int32_t rate) {
    transfers_and_rates[b] += kOneTransfer + static_cast<uint32_t>(rate);
    whole_byte_sums[b] += bytes;
    rates_seen[b][static_cast<uint32_t>(rate) % kRateSlots] = 1;
  }

  // Folds the transfers, rate sums and byte sums into the tallies; top and
  // low rates wait for Finish.
  void Fold() {
    for (size_t b = 0; b < kBucketCount; ++b) FoldBucket(b);
    transfers_and_rates[kDiscardRun] = 0;
    whole_byte_sums[kDiscardRun] = 0;
    in_order = 0;
    added_in_order = 0;
    for (size_t b = 0; b < kBucketCount; ++b) {
      if (!TakesRuns(tallies->buckets[b])) in_order |= 1u << b;
    }
  }

  void FoldBucket(size_t b) {
    TallyRun run;
    run.transfers = static_cast<int64_t>(transfers_and_rates[b] >> 32);
    run.rate_sum = static_cast<int64_t>(transfers_and_rates[b] & 0xFFFFFFFFu);
    run.whole_byte_sum = whole_byte_sums[b];
    FoldRun(&run, &tallies->buckets[b]);
    transfers_and_rates[b] = 0;
    whole_byte_sums[b] = 0;
  }

  // Folds everything, the top and low rates of the whole scan included.
  void Finish() {
    Fold();
    for (size_t b = 0; b < kBucketCount; ++b) {
      const std::array<uint8_t, kRateSlots>& seen = rates_seen[b];
      // Slot 0 holds AddKept's marks of lines that did not count.
      size_t low = 1;
      while (low < kRateSlots && seen[low] == 0) ++low;
      if (low == kRateSlots) continue;
      size_t top = kRateSlots - 1;
      while (seen[top] == 0) --top;
      ProtocolTally& bucket = tallies->buckets[b];
      bucket.low_rate = std::min(bucket.low_rate, static_cast<int32_t>(low));
      bucket.top_rate = std::max(bucket.top_rate, static_cast<int32_t>(top));
    }
  }
};

// A transfer that the rules read in full, tallied in order. Returns false
// when the byte sum left the range of a real.
[[gnu::noinline]] bool TallyEntry(const TransferEntry& entry, Tallier* t) {
  const size_t b = BucketIndex(entry.family, entry.direction);
  const double bytes = entry.bytes;
  if ((t->in_order >> b & 1) == 0 && bytes >= -static_cast<double>(kLargestRunBytes) &&
      bytes <= static_cast<double>(kLargestRunBytes) &&
      bytes == static_cast<double>(static_cast<int64_t>(bytes))) {
    t->Add(b, static_cast<int64_t>(bytes), entry.rate);
    return true;
  }
  ProtocolTally& bucket = t->tallies->buckets[b];
  t->FoldBucket(b);
  t->added_in_order |= 1u << b;
  if (!TallyTransfer(t->tallies, entry)) return false;
  if (TakesRuns(bucket)) {
    t->in_order &= ~(1u << b);
  } else {
    t->in_order |= 1u << b;
  }
  return true;
}

// An odd line [line, line + size), examined in full and tallied in order.
// Returns false when the byte sum left the range of a real.
[[gnu::noinline]] bool TallyOddLine(const char* line, size_t size, Tallier* t) {
  const std::optional<TransferEntry> entry = ExamineTransferLine(std::string_view(line, size));
  return !entry || TallyEntry(*entry, t);
}

// Adds a decided line to what the scan gathered for bucket `b`
// (kDiscardRun for a line that is not admitted, which takes any rate and
// byte count).
inline void TallyDecided(size_t b, int64_t bytes, int32_t rate, Tallier* t) {
  if (t->in_order >> b & 1) [[unlikely]] {
    // Whole counts of at most 2^40 keep any byte sum within the range of a
    // real: at or above 2^126 adding one rounds back to the same sum.
    t->tallies->buckets[b].byte_sum += static_cast<double>(bytes);
    t->Add(b, 0, rate);
  } else {
    t->Add(b, bytes, rate);
  }
}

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
template <class Kit>
inline WideMask WideBlanksOf(const char* line, size_t size) {
  static_assert(kTransferLineCapacity <= 3 * kLineBytes && kLineBytes == 32);
  const size_t read = std::min(size, kTransferLineCapacity);
  // The last 32 bytes are read only from a line that has them; a shorter
  // line, whose characters all lie in the first 64, reads its second 32
  // again instead.
  const char* const last = line + (size >= 2 * kLineBytes ? 2 : 1) * kLineBytes;
  WideMask blanks{Kit::BlanksOf(line) | Kit::BlanksOf(line + kLineBytes) << kLineBytes,
                  Kit::BlanksOf(last)};
  return blanks & FirstBits<WideMask>(read);
}

// The rate of a line of any shape but the common one, whose words are
// `words` and whose first `read` characters the rules read: its last word,
// read with the common lines' reading when it is 1 to 8 digits, with or
// without a "+" first, and by the number rules otherwise.
inline int64_t ReadUncommonRate(const char* line, size_t read, const LineWords& words,
                                const FieldDigits& fields) {
  const size_t rate_digits = read - words.rate_start;
  if (fields.RateDigitsOnly() & (rate_digits - 1 < 8)) return static_cast<int64_t>(fields.rate);
  return ParseInteger(std::string_view(line + words.rate_start, rate_digits)).value;
}

// Tallies a line of any shape but the common one, admitted at `rate`, by
// reading its byte text: a word of up to 12 digits, with or without a "+"
// first, with the common lines' reading (in two parts beyond 8), any other
// by the number rules. Returns false when the byte sum left the range of a
// real.
template <class Kit>
[[gnu::always_inline]] inline bool TallyUncommonBytes(const char* line, const LineWords& words,
                                                      const FieldDigits& fields, uint8_t code,
                                                      int32_t rate, Tallier* t) {
  const size_t byte_digits = words.byte_end - words.byte_start;
  if (fields.ByteDigitsOnly() & (byte_digits <= 8)) {
    TallyDecided(code, static_cast<int64_t>(fields.bytes), rate, t);
    return true;
  }
  if (fields.ByteDigitsOnly() & (byte_digits <= 12)) {
    // Up to 12 digits are below kLargestRunBytes and read by the number
    // rules as this whole number; the first of them may be a "+".
    const char* const high_end = line + words.byte_end - 8;
    const FieldDigits high =
        Kit::FieldDigitsOf(high_end, high_end, FieldCounts(byte_digits - 8, 0));
    if (high.ByteDigitsOnly()) {
      TallyDecided(code, static_cast<int64_t>(high.bytes * 100000000 + fields.bytes), rate, t);
      return true;
    }
  }
  TransferEntry entry;
  entry.family = static_cast<ProtocolFamily>(code / kDirectionCount);
  entry.direction = static_cast<TransferDirection>(code % kDirectionCount);
  entry.bytes = ParseReal(std::string_view(line + words.byte_start, byte_digits)).value;
  entry.rate = rate;
  return TallyEntry(entry, t);
}

// A line of any shape but the common one that starts with the code of
// bucket `code`, decided from its blanks and the rules' readings of its
// words (see line_rules.h for what follows from the rules): its words, then
// its rate, then its bytes. A line over kTransferLineCapacity characters is
// read as the rules cut it. Returns false when the byte sum left the range
// of a real.
template <class Kit>
[[gnu::always_inline]] inline bool TallyUncommonLine(const char* line, size_t size, uint8_t code,
                                                     Tallier* t) {
  // The characters the rules read.
  const size_t read = std::min(size, kTransferLineCapacity);
  const LineWords words = size > kLineBytes ? WordsOf(WideBlanksOf<Kit>(line, size), read)
                                            : WordsOf(Kit::BlanksOf(line) & LowBits(size), size);
  if (words.refused) return true;
  const FieldDigits fields =
      Kit::FieldDigitsOf(line + words.byte_end, line + read,
                         FieldCounts(words.byte_end - words.byte_start, read - words.rate_start));
  const int64_t rate = ReadUncommonRate(line, read, words, fields);
  if (!IsAdmittedRate(rate)) return true;
  return TallyUncommonBytes<Kit>(line, words, fields, code, static_cast<int32_t>(rate), t);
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
// are `blanks`. Out of line: ShapeMemo calls it only for a kind of blanks
// it has not seen, and inlined, its code takes registers from the fast pass
// (about 10% slower).
[[gnu::noinline]] BlankShape BlankShapeOf(uint64_t blanks, size_t size) {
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

// The shapes found, in a direct-mapped cache of ShapeSlots::kCount slots:
// the key - the line's blanks and size - picks one slot by a multiplicative
// hash, and a line whose key the slot does not hold works its shape out
// and takes the slot. A log has few layouts, so most lines find theirs
// here. Two layouts whose keys pick the same slot evict each other on
// every line: a log alternating "Z 123 1532" and "Zm   456 2345" takes 176
// instructions a line, against 91 with "Zm  456 2345" in the second's place
// (callgrind, the AVX2 scan); no two single-blank layouts of 3- and 4-digit
// rates collide.
// A slot holds the key in its high bits and the shape in its low 16; a
// slot no line has filled holds a key no line has.
class ShapeMemo {
 public:
  explicit ShapeMemo(const ShapeSlots& known) : slots_(known) {}
  const ShapeSlots& slots() const { return slots_; }

  BlankShape ShapeOf(uint64_t blanks, size_t size) {
    const uint64_t key = blanks | uint64_t{size} << kLineBytes;
    uint64_t& slot =
        slots_.slots[static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - kShapeSlotBits))];
    if (slot >> 16 != key) [[unlikely]]
      slot = Remember(key, BlankShapeOf(blanks, size));
    return {static_cast<size_t>(slot & kByteEndBits),
            static_cast<size_t>(slot >> kCountsShift & 0xFF)};
  }

 private:
  static constexpr int kShapeSlotBits = 11;
  static_assert(kLineBytes == 32 && kCountsRead * kCountsRead == 256);

  // A slot's low 6 bits hold the byte count's end, the next 8 the counts:
  // those bits alone, kept in place, are the offset of the counts' PairMask.
  static constexpr uint64_t kByteEndBits = 63;
  static constexpr int kCountsShift = 6;
#if defined(__SSE2__)
  static_assert(sizeof(PairMask) == size_t{1} << kCountsShift);
#endif
  static uint64_t Remember(uint64_t key, const BlankShape& shape) {
    return key << 16 | shape.counts << kCountsShift | shape.byte_end;
  }

  static_assert(ShapeSlots::kCount == size_t{1} << kShapeSlotBits);
  // No key - a line's blanks and size - reaches the empty slot's.
  static_assert(ShapeSlots::kEmpty >> 16 > (uint64_t{kLineBytes} << kLineBytes) * 2);
  ShapeSlots slots_;
};

// What CommonLineOf found: the two numbers, and `uncommon` set for a line
// of another shape or with anything but digits where the numbers were read,
// whose numbers then say nothing.
struct CommonLine {
  bool uncommon;
  FieldDigits fields;
};

template <class Kit>
[[gnu::always_inline]] inline CommonLine CommonLineOf(const char* line, size_t size,
                                                      ShapeMemo* shapes) {
  const BlankShape shape = shapes->ShapeOf(Kit::BlanksOf(line) & LowBits(size), size);
  CommonLine common;
  common.fields = Kit::FieldDigitsOf(line + shape.byte_end, line + size, shape.counts);
  common.uncommon = !common.fields.AllDigits();
  return common;
}

// The line [line, line + size), tallied in order; a short one is decided
// from masks. Returns false when the byte sum left the range of a real.
// The common shape is decided here; every other line has a function of
// its own.
template <class Kit>
[[gnu::always_inline]] inline bool TallyLine(const char* line, size_t size, ShapeMemo* shapes,
                                             Tallier* t) {
  const uint8_t code = kCodeBuckets[static_cast<unsigned char>(line[0])];
  if (size > kLineBytes) [[unlikely]] {
    return code == kNoBucket || TallyOddLine(line, size, t);
  }
  const CommonLine common = CommonLineOf<Kit>(line, size, shapes);
  // A line without a protocol code is not admitted, whatever its shape.
  if (common.uncommon & (code != kNoBucket)) [[unlikely]] {
    return Kit::TallyUncommon(line, size, code, t);
  }
  // A line of another shape that is left has no code, so its numbers say
  // nothing that counts.
  const FieldDigits& fields = common.fields;
  const bool rejected = (code == kNoBucket) | !IsAdmittedRate(static_cast<int64_t>(fields.rate));
  TallyDecided(rejected ? kDiscardRun : code, static_cast<int64_t>(fields.bytes),
               static_cast<int32_t>(fields.rate), t);
  return true;
}

// The ways a scan reads masks and numbers: a kernel, and TallyUncommonLine
// compiled for it.
template <class Kernel>
struct Kit : Kernel {
  static bool TallyUncommon(const char* line, size_t size, uint8_t code, Tallier* t);
};
using PortableKit = Kit<PortableKernel>;
#if defined(__SSE2__)
using Sse2Kit = Kit<Sse2Kernel>;
#endif
#if MOLTAR_HAVE_AVX2_SCAN
using Avx2Kit = Kit<Avx2Kernel>;
#endif

// Lines put aside by the fast pass over a chunk, in the order of the log:
// where each starts and how long it is.
//
// Putting aside takes no branch: the fast pass writes every line it takes
// into the slot after the last line put aside (OfferLine), and moves past
// it (count + 1) only when the line is put aside; the next line overwrites
// a slot it did not keep.
struct Aside {
  struct Line {
    uint32_t start;
    uint32_t size;
  };
  // Writes the line [start, start + size) into slot `put`.
  void OfferLine(size_t put, size_t start, size_t size) {
    lines[put] = {static_cast<uint32_t>(start), static_cast<uint32_t>(size)};
  }
  // A chunk of kFoldBytes holds at most that many line ends.
  std::array<Line, kFoldBytes> lines;
  size_t count = 0;
};

// Where a scan stands: the next line's start and the lines counted so far.
struct ScanPlace {
  size_t start = 0;
  uint64_t lines = 0;
};

// How a pass over windows ended: at its last window, or right after the
// line whose byte sum left the range of a real.
enum class PassEnd { kDone, kOverflow };

// What a scan of a block keeps besides its place, in one piece that the
// fast pass reaches through one register.
struct ScanState {
  ScanState(TallySet* tallies, const ShapeSlots& known, size_t size)
      : t{tallies}, shapes(known), block_size(size) {}
  Tallier t;
  ShapeMemo shapes;
  Aside aside;
  // kCodeRuns, copied here so that the pass needs no register for it.
  std::array<uint8_t, 256> code_runs = kCodeRuns;
  // The block's size, for CheckReads.
  size_t block_size;
};

// Debug and sanitizer builds check that a line decided from masks has in
// the block and its slack every byte its reading takes: kReachBefore in
// front of its start, kLineBytes from its start on, and `after` bytes after
// its end (the byte after a carriage return, or the reach of a long line's
// masks). A sanitizer alone sees only reads outside the buffer, not those
// past the slack of a block read into it.
#if !defined(NDEBUG) || defined(MOLTAR_CHECK_READ_BOUNDS)
static_assert(kReachBefore <= kScanSlackBefore && kWindow <= kScanSlackAfter &&
              kLineBytes <= kScanSlackAfter);
inline void CheckReads(size_t start, size_t size, size_t after, size_t block_size) {
  if (start + std::max(size + after, kLineBytes) > block_size + kScanSlackAfter) {
    std::fprintf(stderr,
                 "line scan: a read of the line at %zu (%zu bytes) leaves the block of %zu\n",
                 start, size, block_size);
    std::abort();
  }
}
#else
inline void CheckReads(size_t, size_t, size_t, size_t) {}
#endif

// The verdict of the fast pass as a mask, a branchless select: all ones for
// a line that is tallied now (not put aside for later, and its rate
// admitted), 0 for any other, which AddKept then adds nothing for.
inline uint64_t KeepMask(uint64_t later, uint64_t rate) {
  const uint64_t admitted = 0 - uint64_t{IsAdmittedRate(static_cast<int64_t>(rate))};
  return (later - 1) & admitted;
}

// The fast pass over the windows [from, to) of the block, from
// `place`: a line of the common shape in a bucket that takes runs is
// tallied; every other line with a protocol code is put aside, in order, and
// every other line without one is not admitted. There is no call inside,
// so that what the pass holds stays in registers.
template <class Kit, bool kSomeInOrder>
[[gnu::always_inline]] inline void SortLines(const char* p, size_t from, size_t to,
                                             ScanPlace* place, ScanState* state) {
  Tallier* const t = &state->t;
  ShapeMemo* const shapes = &state->shapes;
  Aside* const aside = &state->aside;
  size_t start = place->start;
  uint64_t lines = place->lines;
  size_t put = aside->count;
  const uint32_t in_order = t->in_order;
  for (size_t window = from; window < to; window += kWindow) {
    uint64_t ends = Kit::CarriageReturnsOf(p + window);
    lines += static_cast<uint64_t>(std::popcount(ends));
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      const size_t size = end - start;
      const char* const line = p + start;
      const uint8_t run_of_code = state->code_runs[static_cast<unsigned char>(line[0])];
      if (size > kLineBytes) [[unlikely]] {
        // The rules read no more than a line's first 80 characters.
        aside->OfferLine(put, start, std::min(size, kTransferLineCapacity + 1));
        put += run_of_code != kDiscardRun;
      } else {
        aside->OfferLine(put, start, size);
        CheckReads(start, size, 2, state->block_size);
        const CommonLine common = CommonLineOf<Kit>(line, size, shapes);
        const FieldDigits& fields = common.fields;
        // A line of another shape, or of a bucket that adds in order,
        // waits for its turn with the lines put aside (one without a code
        // among them is refused there). About one line in seven is not
        // admitted, in no pattern a branch could learn, so the verdict is a
        // mask that AddKept applies. (A line without a code adds to the
        // discard run.)
        const uint64_t later =
            uint64_t{common.uncommon} | (kSomeInOrder && (in_order >> run_of_code & 1));
        put += static_cast<size_t>(later);
        t->AddKept(run_of_code, fields.bytes, fields.rate, KeepMask(later, fields.rate));
      }
      // The lines of a log end alike, which a branch learns.
      start = end + 1;
      if (p[start] == kLineFeed) ++start;
    }
  }
  place->start = start;
  place->lines = lines;
  aside->count = put;
}

// Walks the windows [from, to) of the block from `place`, tallying every
// line a carriage return ends in them in order; stops right after a line
// whose byte sum left the range of a real.
template <class Kit>
[[gnu::always_inline]] inline PassEnd WalkLines(const char* p, size_t from, size_t to,
                                                ScanPlace* place, ScanState* state) {
  size_t start = place->start;
  for (size_t window = from; window < to; window += kWindow) {
    uint64_t ends = Kit::CarriageReturnsOf(p + window);
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      ++place->lines;
      const size_t line_size = end - start;
      if (line_size <= kLineBytes) CheckReads(start, line_size, 0, state->block_size);
      if (!TallyLine<Kit>(p + start, line_size, &state->shapes, &state->t)) {
        place->start = start;
        return PassEnd::kOverflow;
      }
      start = end + 1;
      if (p[start] == kLineFeed) ++start;
    }
  }
  place->start = start;
  return PassEnd::kDone;
}

// Settles the lines that the fast pass over a chunk put aside, in the
// log's order, from a checkpoint of the tallies. Returns false, with the
// checkpoint put back and the chunk's runs dropped, when the chunk must be
// walked again in order instead: a byte sum left the range of a real, or a
// count was added in order to a bucket that took runs in this chunk (the
// run may hold lines that come after it, and even a sum that stays whole -
// a fraction that rounds away at a large sum - can differ from the log's
// order; a bucket that turned to adding in order had such a count too).
template <class Kit>
[[gnu::always_inline]] inline bool SettleAside(const char* p, ScanState* state) {
  Tallier& t = state->t;
  const Aside& aside = state->aside;
  const TallySet checkpoint = *t.tallies;
  const uint32_t in_order_before = t.in_order;
  bool settled = true;
  for (size_t i = 0; i < aside.count && settled; ++i) {
    // A line of a bucket that takes runs was put aside for its shape or
    // its length; the others may be of any shape.
    const Aside::Line line = aside.lines[i];
    const char* const text = p + line.start;
    const uint8_t code = kCodeBuckets[static_cast<unsigned char>(text[0])];
    if (code == kNoBucket) continue;
    if (in_order_before >> code & 1) {
      settled = TallyLine<Kit>(text, line.size, &state->shapes, &t);
    } else {
      CheckReads(line.start, line.size, kLineBytes - 1, state->block_size);
      settled = Kit::TallyUncommon(text, line.size, code, &t);
    }
    settled = settled && (t.added_in_order & ~in_order_before) == 0;
  }
  if (!settled) [[unlikely]] {
    *t.tallies = checkpoint;
    t.in_order = in_order_before;
    t.DropRuns();
  }
  return settled;
}

// The scan, with masks and numbers read the Kit's way; inlined into each
// entry point. The block's windows go a chunk of up to kFoldBytes at a
// time: the fast pass (kSortLines) tallies the common lines into runs and
// puts the others aside; SettleAside tallies those in order from a
// checkpoint of the tallies; where it cannot, the chunk is walked again line
// by line, in order, the way the rules read it; then the runs are folded.
// A byte sum out of range ends the scan after reading the block again up
// to its line. The slack around the block holds every byte a line at its
// ends needs, and the zeros after it no carriage return.
template <class Kit, auto kSortLines>
[[gnu::always_inline]] inline LineScan ScanBlock(std::string_view block, TallySet* tallies,
                                                 ShapeSlots* known) {
  const char* const p = block.data();
  const size_t size = block.size();
  const size_t windows_end = (size + kWindow - 1) / kWindow * kWindow;
  const TallySet at_start = *tallies;
  // The shapes are copied in and out so that the fast pass reaches them
  // through the state, with no register of their own.
  ScanState state(tallies, *known, size);
  Tallier& t = state.t;
  Aside& aside = state.aside;
  t.Fold();
  ScanPlace place;
  PassEnd pass_end = PassEnd::kDone;
  for (size_t chunk = 0; chunk < windows_end && pass_end == PassEnd::kDone;) {
    const size_t chunk_end = std::min(chunk + kFoldBytes, windows_end);
    const ScanPlace chunk_start = place;
    aside.count = 0;
    kSortLines(p, chunk, chunk_end, &place, &state);  // the fast pass
    if (aside.count != 0 && !SettleAside<Kit>(p, &state)) [[unlikely]] {
      place = chunk_start;  // walked again, in order
      pass_end = WalkLines<Kit>(p, chunk, chunk_end, &place, &state);
    }
    t.Fold();
    chunk = chunk_end;
  }
  if (pass_end == PassEnd::kOverflow) [[unlikely]] {
    // The fast pass may have marked the rates of lines after the one whose
    // byte sum left the range of a real, which no walk unmarks: the block
    // is read again from its start, line by line, up to that line. The run
    // ends there, so its speed does not matter.
    *tallies = at_start;
    t.Forget();
    place = ScanPlace{};
    pass_end = WalkLines<Kit>(p, 0, windows_end, &place, &state);
  }
  t.Finish();
  *known = state.shapes.slots();
  LineScan scan;
  scan.lines = place.lines;
  if (pass_end == PassEnd::kOverflow) {
    scan.overflowed = true;
    return scan;
  }
  scan.tail = place.start;
  scan.line_end_open = size > 0 && place.start == size && p[size - 1] == kCarriageReturn;
  return scan;
}

template <>
[[gnu::noinline]] bool PortableKit::TallyUncommon(const char* line, size_t size, uint8_t code,
                                                  Tallier* t) {
  return TallyUncommonLine<PortableKit>(line, size, code, t);
}

#if defined(__SSE2__)
template <>
[[gnu::noinline]] bool Sse2Kit::TallyUncommon(const char* line, size_t size, uint8_t code,
                                              Tallier* t) {
  return TallyUncommonLine<Sse2Kit>(line, size, code, t);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
template <>
[[MOLTAR_AVX2_TARGET, gnu::noinline, gnu::flatten]] bool Avx2Kit::TallyUncommon(const char* line,
                                                                                size_t size,
                                                                                uint8_t code,
                                                                                Tallier* t) {
  return TallyUncommonLine<Avx2Kit>(line, size, code, t);
}
#endif

// The fast pass of a chunk. Most logs never have a bucket that adds in
// order: their pass does not ask.
template <class Kit>
[[gnu::always_inline]] inline void SortChunk(const char* p, size_t from, size_t to,
                                             ScanPlace* place, ScanState* state) {
  if (state->t.in_order == 0) return SortLines<Kit, false>(p, from, to, place, state);
  return SortLines<Kit, true>(p, from, to, place, state);
}

// The fast pass of each scan, compiled as a function of its own.
[[gnu::noinline]] void SortLinesPortable(const char* p, size_t from, size_t to, ScanPlace* place,
                                         ScanState* state) {
  return SortChunk<PortableKit>(p, from, to, place, state);
}

#if defined(__SSE2__)
[[gnu::noinline]] void SortLinesSse2(const char* p, size_t from, size_t to, ScanPlace* place,
                                     ScanState* state) {
  return SortChunk<Sse2Kit>(p, from, to, place, state);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
[[MOLTAR_AVX2_TARGET, gnu::noinline, gnu::flatten]] void SortLinesAvx2(const char* p, size_t from,
                                                                       size_t to, ScanPlace* place,
                                                                       ScanState* state) {
  return SortChunk<Avx2Kit>(p, from, to, place, state);
}
#endif

}  // namespace

LineScan ScanLinesPortable(std::string_view block, TallySet* tallies, ShapeSlots* shapes) {
  return ScanBlock<PortableKit, SortLinesPortable>(block, tallies, shapes);
}

#if defined(__SSE2__)

LineScan ScanLinesSse2(std::string_view block, TallySet* tallies, ShapeSlots* shapes) {
  return ScanBlock<Sse2Kit, SortLinesSse2>(block, tallies, shapes);
}

#endif  // __SSE2__

#if MOLTAR_HAVE_AVX2_SCAN
// flatten: every call in the scan is inlined here, where AVX2 may be used.
[[MOLTAR_AVX2_TARGET, gnu::flatten]] LineScan ScanLinesAvx2(std::string_view block,
                                                            TallySet* tallies, ShapeSlots* shapes) {
  return ScanBlock<Avx2Kit, SortLinesAvx2>(block, tallies, shapes);
}

bool CpuHasAvx2Scan() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return have;
}

#endif  // MOLTAR_HAVE_AVX2_SCAN

}  // namespace moltar
