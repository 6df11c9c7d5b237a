// Block scanning of the transfer log.
//
// Design: the block is taken 64 bytes at a time; one mask of its carriage
// returns (and one test for a Ctrl-Z) per window gives the line ends, which
// are walked with countr_zero. A line of up to 32 characters is then
// described by the mask of blanks in the 32 bytes from its start, and
// decided without looking at its bytes one by one:
//
//   - The common shape is three words - the code word, 1 to 8 digits, 1 to
//     8 digits - or two, the rate with no byte count, with runs of blanks
//     of any length between them and no blank last; right-aligned columns,
//     leading zeros, a "+" before a number and longer code words ("Zmodem")
//     are common too. Where its numbers end and how many digits they have
//     follows from the blanks alone, and a log has few layouts: ShapeMemo
//     remembers the answer for the last 2048 kinds of blanks seen. Both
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
//     Such lines are a few in a hundred. Only lines at the very ends of a
//     block, and long ones in a bucket that adds in order, go to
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
// The plain, the SSE2 and the AVX2 scans differ only in how masks and
// numbers are read; the rules that use them are the same code. The AVX2
// scan is the SSE2 one with 32-byte compares and the multiply-adds of
// SSSE3 and SSE4.1, compiled for AVX2 and the BMI bit operations.
#include "input/line_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "input/little_endian.h"
#include "text/number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if MOLTAR_HAVE_AVX2_SCAN
#include <immintrin.h>
#endif

namespace moltar {
namespace {

constexpr size_t kWindow = 64;
// Runs are folded after every kFoldBytes bytes of a block.
constexpr size_t kFoldBytes = 4096;
// A decided line is at most kLineBytes long; its masks are built from the
// kLineBytes bytes at its start, and its numbers read from up to
// kReachBefore bytes in front of their ends.
constexpr size_t kLineBytes = 32;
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

// The line ends of one window: bit i for byte i.
struct WindowEnds {
  uint64_t carriage_returns = 0;
  bool ctrl_z = false;  // a Ctrl-Z somewhere in the window
};

WindowEnds PlainWindowEnds(const char* p) {
  WindowEnds ends;
  for (size_t i = 0; i < kWindow; ++i) {
    if (p[i] == kCarriageReturn) ends.carriage_returns |= uint64_t{1} << i;
    ends.ctrl_z = ends.ctrl_z || p[i] == kCtrlZ;
  }
  return ends;
}

uint64_t PlainBlanks(const char* p) {
  uint64_t blanks = 0;
  for (size_t i = 0; i < kLineBytes; ++i) blanks |= uint64_t{p[i] == kBlank} << i;
  return blanks;
}

// The offset of the first Ctrl-Z of a window that has one. Inlined: a
// call in the fast pass would make it load its constants again in every
// window.
[[gnu::always_inline]] inline size_t FirstCtrlZ(const char* p) {
  size_t at = 0;
  while (p[at] != kCtrlZ) ++at;
  return at;
}

#if defined(__SSE2__)
inline uint64_t ByteMask(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline WindowEnds Sse2WindowEnds(const char* p) {
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  WindowEnds ends;
  __m128i any_ctrl_z = _mm_setzero_si128();
  for (size_t at = 0; at < kWindow; at += 16) {
    const __m128i bytes = Load16(p + at);
    ends.carriage_returns |= ByteMask(_mm_cmpeq_epi8(bytes, cr)) << at;
    any_ctrl_z = _mm_or_si128(any_ctrl_z, _mm_cmpeq_epi8(bytes, ctrl_z));
  }
  ends.ctrl_z = _mm_movemask_epi8(any_ctrl_z) != 0;
  return ends;
}

inline uint64_t Sse2Blanks(const char* p) {
  const __m128i blank = _mm_set1_epi8(kBlank);
  return ByteMask(_mm_cmpeq_epi8(Load16(p), blank)) |
         ByteMask(_mm_cmpeq_epi8(Load16(p + 16), blank)) << 16;
}

#endif

inline uint64_t LowBits(size_t n) { return (uint64_t{1} << n) - 1; }  // n <= 63

// kKeepLast[n]: the last n of 8 bytes in memory order.
constexpr std::array<uint64_t, 9> kKeepLast = [] {
  std::array<uint64_t, 9> keep{};
  for (size_t n = 1; n <= 8; ++n) keep[n] = ~uint64_t{0} << (8 * (8 - n));
  return keep;
}();

// The value of the `count` (0..8) decimal digits that end right before
// `end`; bytes in front of them are ignored, and whether they are digits is
// the caller's to check.
inline uint64_t DigitsBefore(const char* end, size_t count) {
  const uint64_t keep = kKeepLast[count];
  uint64_t v = LoadLittleEndian64(end - 8) & keep;
  v -= 0x3030303030303030u & keep;                          // digit values, zeros in front
  v = v * 10 + (v >> 8);                                    // pairs
  v = (((v & 0x000000FF000000FFu) * 0x000F424000000064u) +  // 100, 10^6
       (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>  // 1, 10^4
      32;
  return v;
}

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

// How many digits of the byte field and of the rate to read, 0..15 each,
// in one number: the byte field's count times kCountsRead plus the rate's.
// A count above 8 reads the last 8 bytes, for lines that a reading tells
// nothing.
constexpr size_t kCountsRead = 16;
constexpr size_t FieldCounts(size_t byte_count, size_t rate_count) {
  return byte_count % kCountsRead * kCountsRead + rate_count % kCountsRead;
}

// The `count` (0..15) characters before `end` as a number of at most 8
// digits: their value, and in *digit_bits (bit 7 for the last character
// read, down to bit 0) which are digits. A "+" first, where the number
// rules take a sign, counts as a leading zero; a count above 8 reads the
// last 8 characters and no sign.
inline uint64_t PlainDigitsBefore(const char* end, size_t count, uint32_t* digit_bits) {
  const size_t read = std::min<size_t>(count, 8);
  char digits[8];
  std::memcpy(digits, end - 8, sizeof digits);
  if (count >= 1 && count <= 8 && digits[8 - count] == '+') digits[8 - count] = '0';
  uint32_t bits = 0xFF;
  for (size_t i = 8 - read; i < 8; ++i) {
    if (!IsDecimalDigit(digits[i])) bits &= ~(1u << i);
  }
  *digit_bits = bits;
  return DigitsBefore(digits + 8, read);
}

// The digits counted by `counts` before `byte_end` and before `rate_end`,
// one field after the other.
inline FieldDigits PlainFieldDigits(const char* byte_end, const char* rate_end, size_t counts) {
  uint32_t byte_bits;
  uint32_t rate_bits;
  const uint64_t bytes = PlainDigitsBefore(byte_end, counts / kCountsRead, &byte_bits);
  const uint64_t rate = PlainDigitsBefore(rate_end, counts % kCountsRead, &rate_bits);
  return {bytes, rate, byte_bits | rate_bits << 8};
}

#if defined(__SSE2__)
// kPairMasks[FieldCounts(a, b)].keep: 16 bytes, the last a of the low
// half and the last b of the high half 0xFF, the others 0; a count above 8
// keeps all 8. `sign` holds "+" - "0" where the first byte of each number
// of at most 8 is kept, and 0 elsewhere. A mask takes a cache line of its
// own, so that ShapeMemo finds it with one and (see kCountsShift).
struct alignas(64) PairMask {
  uint8_t keep[16];
  uint8_t sign[16];
};
constexpr uint8_t kPlusValue = static_cast<uint8_t>('+' - '0');
constexpr std::array<PairMask, kCountsRead* kCountsRead> kPairMasks = [] {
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

// The 8 bytes before `byte_end` and before `rate_end` in one register, as
// digit values, with the bytes in front of the digits `counts` counts
// cleared; *digit_bits has bit i set when byte i of the register is a digit
// or cleared (the byte field's in bits 0..7, the rate's in 8..15).
inline __m128i FieldDigitValues(const char* byte_end, const char* rate_end, size_t counts,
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

// PlainFieldDigits with both numbers read together, in three steps of
// multiply-adds: pairs, fours, eights.
inline FieldDigits Sse2FieldDigits(const char* byte_end, const char* rate_end, size_t counts) {
  uint32_t digit_bits;
  const __m128i digits = FieldDigitValues(byte_end, rate_end, counts, &digit_bits);
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
      _mm_srli_epi16(digits, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * first + second
  const __m128i eights =
      _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
  return {static_cast<uint64_t>(_mm_cvtsi128_si64(eights)),
          static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(eights, eights))), digit_bits};
}
#endif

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

// A line of any shape but the common one that starts with the code of
// bucket `code`, decided from its blanks and the rules' readings of its
// words; a line over kTransferLineCapacity characters is read as the rules
// cut it. Returns false when the byte sum left the range of a real.
//
// One word or more than three, or a blank last, leave a rate text that
// reads as no integer (empty, ending in a blank or holding one, or the code
// word). Otherwise the rate text is the last word and the byte text the
// second of three, or nothing in a line of two; a word of digits alone,
// with or without a "+" first, is read with the common lines' reading (a
// byte count of up to 12 digits in two parts), any other by the number
// rules themselves.
template <class Kit>
[[gnu::always_inline]] inline bool TallyUncommonLine(const char* line, size_t size, uint8_t code,
                                                     Tallier* t) {
  // The characters the rules read.
  const size_t read = std::min(size, kTransferLineCapacity);
  const LineWords words = size > kLineBytes ? WordsOf(WideBlanksOf<Kit>(line, size), read)
                                            : WordsOf(Kit::BlanksOf(line) & LowBits(size), size);
  if (words.refused) return true;
  // A "+" first is read as the number rules take it: a leading zero.
  const size_t rate_digits = read - words.rate_start;
  const size_t byte_digits = words.byte_end - words.byte_start;
  const FieldDigits fields =
      Kit::FieldDigitsOf(line + words.byte_end, line + read, FieldCounts(byte_digits, rate_digits));
  const bool rate_plain = fields.RateDigitsOnly() & (rate_digits - 1 < 8);
  const int64_t rate =
      rate_plain ? static_cast<int64_t>(fields.rate)
                 : ParseInteger(std::string_view(line + words.rate_start, rate_digits)).value;
  if (!IsAdmittedRate(rate)) return true;
  if (fields.ByteDigitsOnly() & (byte_digits <= 8)) {
    TallyDecided(code, static_cast<int64_t>(fields.bytes), static_cast<int32_t>(rate), t);
    return true;
  }
  if (fields.ByteDigitsOnly() & (byte_digits <= 12)) {
    // Up to 12 digits are below kLargestRunBytes and read by the number
    // rules as this whole number; the first of them may be a "+".
    const char* const high_end = line + words.byte_end - 8;
    const FieldDigits high =
        Kit::FieldDigitsOf(high_end, high_end, FieldCounts(byte_digits - 8, 0));
    if (high.ByteDigitsOnly()) {
      TallyDecided(code, static_cast<int64_t>(high.bytes * 100000000 + fields.bytes),
                   static_cast<int32_t>(rate), t);
      return true;
    }
  }
  TransferEntry entry;
  entry.family = static_cast<ProtocolFamily>(code / kDirectionCount);
  entry.direction = static_cast<TransferDirection>(code % kDirectionCount);
  entry.bytes = ParseReal(std::string_view(line + words.byte_start, byte_digits)).value;
  entry.rate = static_cast<int32_t>(rate);
  return TallyEntry(entry, t);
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

// The last shapes found, one for each of ShapeSlots::kCount kinds of blanks: a log
// has few layouts, so most lines find theirs here instead of working it out.
// A slot holds the key - the line's blanks and size - in its high bits and
// the shape in its low 16; a slot no line has filled holds a key no line
// has.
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

// The line [line, line + size), tallied in order; it may be decided from
// masks when `decidable` (it is short and far enough from the block's
// ends). Returns false when the byte sum left the range of a real. The
// common shape is decided here; every other line has a function of its
// own.
template <class Kit>
[[gnu::always_inline]] inline bool TallyLine(const char* line, size_t size, bool decidable,
                                             ShapeMemo* shapes, Tallier* t) {
  const uint8_t code = kCodeBuckets[static_cast<unsigned char>(line[0])];
  if (!decidable) [[unlikely]] {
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

// The ways a scan reads masks and numbers: byte by byte, or with SSE2.
struct PlainKit {
  static constexpr auto WindowEndsOf = PlainWindowEnds;
  static constexpr auto BlanksOf = PlainBlanks;
  static constexpr auto FieldDigitsOf = PlainFieldDigits;
  // TallyUncommonLine, compiled for this kit.
  static bool TallyUncommon(const char* line, size_t size, uint8_t code, Tallier* t);
};
#if defined(__SSE2__)
struct Sse2Kit {
  static constexpr auto WindowEndsOf = Sse2WindowEnds;
  static constexpr auto BlanksOf = Sse2Blanks;
  static constexpr auto FieldDigitsOf = Sse2FieldDigits;
  // TallyUncommonLine, compiled for this kit.
  static bool TallyUncommon(const char* line, size_t size, uint8_t code, Tallier* t);
};
#endif

#if MOLTAR_HAVE_AVX2_SCAN
// The masks with 32-byte compares, in functions built for AVX2 and the BMI
// bit operations; ScanLinesAvx2 inlines them, and the whole scan with them.
#define MOLTAR_AVX2_TARGET gnu::target("avx2,bmi,bmi2,popcnt")

[[MOLTAR_AVX2_TARGET]] inline uint64_t ByteMask32(__m256i bytes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

[[MOLTAR_AVX2_TARGET]] inline WindowEnds Avx2WindowEnds(const char* p) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i cr = _mm256_set1_epi8(kCarriageReturn);
  const __m256i ctrl_z = _mm256_set1_epi8(kCtrlZ);
  WindowEnds ends;
  ends.carriage_returns =
      ByteMask32(_mm256_cmpeq_epi8(low, cr)) | (ByteMask32(_mm256_cmpeq_epi8(high, cr)) << 32);
  ends.ctrl_z = !_mm256_testz_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(low, ctrl_z), _mm256_cmpeq_epi8(high, ctrl_z)),
      _mm256_set1_epi8(-1));
  return ends;
}

[[MOLTAR_AVX2_TARGET]] inline uint64_t Avx2Blanks(const char* p) {
  static_assert(kLineBytes == 32);
  return ByteMask32(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                      _mm256_set1_epi8(kBlank)));
}

// Sse2FieldDigits with the multiply-adds of SSSE3 and SSE4.1: pairs and
// fours in one instruction each, eights after packing the fours to 16 bits.
[[MOLTAR_AVX2_TARGET]] inline FieldDigits Avx2FieldDigits(const char* byte_end,
                                                          const char* rate_end, size_t counts) {
  uint32_t digit_bits;
  const __m128i digits = FieldDigitValues(byte_end, rate_end, counts, &digit_bits);
  const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));  // 10 * first + second
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * first + second
  const __m128i eights =
      _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000, 1
  return {static_cast<uint32_t>(_mm_cvtsi128_si32(eights)),
          static_cast<uint32_t>(_mm_extract_epi32(eights, 1)), digit_bits};
}

struct Avx2Kit {
  static constexpr auto WindowEndsOf = Avx2WindowEnds;
  static constexpr auto BlanksOf = Avx2Blanks;
  static constexpr auto FieldDigitsOf = Avx2FieldDigits;
  // TallyUncommonLine, compiled for this kit.
  static bool TallyUncommon(const char* line, size_t size, uint8_t code, Tallier* t);
};
#endif

// Lines put aside by the fast pass over a chunk, in the order of the log:
// where each starts and how long it is.
struct Aside {
  struct Line {
    uint32_t start;
    uint32_t size;
  };
  // A chunk of kFoldBytes holds at most that many line ends.
  std::array<Line, kFoldBytes> lines;
  size_t count = 0;
};

// Where a scan stands: the next line's start and the lines counted so far.
struct ScanPlace {
  size_t start = 0;
  uint64_t lines = 0;
};

// How a pass over windows ended.
enum class PassEnd { kDone, kCtrlZ, kOverflow };

// What a scan of a block keeps besides its place, in one piece that the
// fast pass reaches through one register.
struct ScanState {
  ScanState(TallySet* tallies, const ShapeSlots& known) : t{tallies}, shapes(known) {}
  Tallier t;
  ShapeMemo shapes;
  Aside aside;
  // kCodeRuns, copied here so that the pass needs no register for it.
  std::array<uint8_t, 256> code_runs = kCodeRuns;
};

// The first window of a block that the fast pass takes, and the end of the
// last: a line of up to kLineBytes characters that ends in these windows
// has kReachBefore bytes in front of it and kLineBytes from its start on,
// and a byte after its carriage return.
constexpr size_t kFirstInnerWindow = kWindow;
constexpr size_t kInnerReachAfter = kWindow + kLineBytes;
inline size_t InnerWindowsEnd(size_t size) {
  if (size < kFirstInnerWindow + kInnerReachAfter) return kFirstInnerWindow;
  return (size - kInnerReachAfter) / kWindow * kWindow + kWindow;
}

// The fast pass over the inner windows [from, to) of the block, from
// `place`: a line of the common shape in a bucket that takes runs is
// tallied; every other line with a protocol code is put aside, in order, and
// every other line without one is not admitted. Stops at a Ctrl-Z, leaving
// its offset in *ctrl_z. There is no call inside, so that what the pass
// holds stays in registers.
template <class Kit, bool kSomeInOrder>
[[gnu::always_inline]] inline PassEnd SortLines(const char* p, size_t from, size_t to,
                                                ScanPlace* place, size_t* ctrl_z,
                                                ScanState* state) {
  Tallier* const t = &state->t;
  ShapeMemo* const shapes = &state->shapes;
  Aside* const aside = &state->aside;
  size_t start = place->start;
  uint64_t lines = place->lines;
  size_t put = aside->count;
  const uint32_t in_order = t->in_order;
  PassEnd pass_end = PassEnd::kDone;
  for (size_t window = from; window < to; window += kWindow) {
    const WindowEnds window_ends = Kit::WindowEndsOf(p + window);
    uint64_t ends = window_ends.carriage_returns;
    if (window_ends.ctrl_z) [[unlikely]] {
      const size_t at = FirstCtrlZ(p + window);
      ends &= LowBits(at);
      *ctrl_z = window + at;
      pass_end = PassEnd::kCtrlZ;
    }
    lines += static_cast<uint64_t>(std::popcount(ends));
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      const size_t size = end - start;
      const char* const line = p + start;
      const uint8_t run_of_code = state->code_runs[static_cast<unsigned char>(line[0])];
      if (size > kLineBytes) [[unlikely]] {
        // The rules read no more than a line's first 80 characters.
        const size_t examined = std::min(size, kTransferLineCapacity + 1);
        aside->lines[put] = {static_cast<uint32_t>(start), static_cast<uint32_t>(examined)};
        put += run_of_code != kDiscardRun;
      } else {
        aside->lines[put] = {static_cast<uint32_t>(start), static_cast<uint32_t>(size)};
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
        const uint64_t admitted_rate =
            0 - uint64_t{IsAdmittedRate(static_cast<int64_t>(fields.rate))};
        t->AddKept(run_of_code, fields.bytes, fields.rate, (later - 1) & admitted_rate);
      }
      // The lines of a log end alike, which a branch learns.
      start = end + 1;
      if (p[start] == kLineFeed) ++start;
    }
    if (pass_end != PassEnd::kDone) break;
  }
  place->start = start;
  place->lines = lines;
  aside->count = put;
  return pass_end;
}

// Walks the windows [from, to) of the block from `place`, handing every
// line a carriage return ends in them to `take(start, size, decidable)`,
// which returns false to stop the walk (a byte sum out of range). Stops at
// a Ctrl-Z, leaving its offset in *ctrl_z.
template <class Kit, class Take>
[[gnu::always_inline]] inline PassEnd WalkLines(const char* p, size_t size, size_t from, size_t to,
                                                ScanPlace* place, size_t* ctrl_z, Take take) {
  // A line starting at `start` has the bytes around it that deciding it
  // reads when start - kReachBefore < decidable_starts (unsigned).
  const size_t decidable_starts =
      size >= kReachBefore + kLineBytes ? size - kReachBefore - kLineBytes + 1 : 0;
  size_t start = place->start;
  for (size_t window = from; window < to; window += kWindow) {
    const char* bytes = p + window;
    alignas(16) char last[kWindow];
    if (size - window < kWindow) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, bytes, size - window);
      bytes = last;
    }
    const WindowEnds window_ends = Kit::WindowEndsOf(bytes);
    uint64_t ends = window_ends.carriage_returns;
    bool cut = false;
    if (window_ends.ctrl_z) [[unlikely]] {
      const size_t at = FirstCtrlZ(bytes);
      ends &= LowBits(at);
      *ctrl_z = window + at;
      cut = true;
    }
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      ++place->lines;
      const size_t line_size = end - start;
      const bool decidable = (line_size <= kLineBytes) & (start - kReachBefore < decidable_starts);
      if (!take(start, line_size, decidable)) {
        place->start = start;
        return PassEnd::kOverflow;
      }
      start = end + 1;
      if (start < size && p[start] == kLineFeed) ++start;
    }
    if (cut) {
      place->start = start;
      return PassEnd::kCtrlZ;
    }
  }
  place->start = start;
  return PassEnd::kDone;
}

// The scan, with masks and numbers read the Kit's way; inlined into each
// entry point. The first window of the block and the last ones, whose lines
// may lack the bytes around them that the fast pass reads, are walked line
// by line; the windows between them a chunk of up to kFoldBytes at a time:
// the fast pass (kSortLines) tallies the common lines and puts the others
// aside, then the lines put aside are tallied in order. Where that order
// could change a byte sum - a line put aside was added in order to a bucket
// that took runs, or a sum left the range of a real - the chunk's tallies
// are put back and the chunk is walked again line by line, in order, the
// way the rules read it.
template <class Kit, auto kSortLines>
[[gnu::always_inline]] inline LineScan ScanBlock(std::string_view block, TallySet* tallies,
                                                 ShapeSlots* known) {
  const char* const p = block.data();
  const size_t size = block.size();
  const TallySet at_start = *tallies;
  // The shapes are copied in and out so that the fast pass reaches them
  // through the state, with no register of their own.
  ScanState state(tallies, *known);
  Tallier& t = state.t;
  ShapeMemo& shapes = state.shapes;
  Aside& aside = state.aside;
  t.Fold();
  ScanPlace place;
  size_t ctrl_z = size;
  const auto walk = [&](size_t from, size_t to) {
    return WalkLines<Kit>(p, size, from, to, &place, &ctrl_z,
                          [&](size_t start, size_t line_size, bool decidable) {
                            return TallyLine<Kit>(p + start, line_size, decidable, &shapes, &t);
                          });
  };
  PassEnd pass_end = walk(0, std::min(kFirstInnerWindow, size));
  t.Fold();
  const size_t inner_end = InnerWindowsEnd(size);
  for (size_t chunk = kFirstInnerWindow; chunk < inner_end && pass_end == PassEnd::kDone;) {
    const size_t chunk_end = std::min((chunk / kFoldBytes + 1) * kFoldBytes, inner_end);
    const ScanPlace chunk_start = place;
    aside.count = 0;
    pass_end = kSortLines(p, chunk, chunk_end, &place, &ctrl_z, &state);
    if (aside.count != 0) {
      const TallySet before = *tallies;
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
          settled = TallyLine<Kit>(text, line.size, line.size <= kLineBytes, &shapes, &t);
        } else if (line.start < kReachBefore) [[unlikely]] {
          // A long line from the block's start: its numbers may stand
          // closer to the start than a reading reaches in front of them.
          settled = TallyOddLine(text, line.size, &t);
        } else {
          settled = Kit::TallyUncommon(text, line.size, code, &t);
        }
        // A count added in order to a bucket that took runs in this chunk
        // went after the run's lines, some of which may follow it in the
        // log; even when its sum stays whole (a fraction that rounds away
        // at a large sum), that order can change the sum. A bucket that
        // turned to adding in order had such a count too.
        settled = settled && (t.added_in_order & ~in_order_before) == 0;
      }
      if (!settled) [[unlikely]] {
        *tallies = before;
        t.in_order = in_order_before;
        t.DropRuns();
        place = chunk_start;
        pass_end = walk(chunk, chunk_end);
      }
    }
    t.Fold();
    chunk = chunk_end;
  }
  if (pass_end == PassEnd::kDone) pass_end = walk(inner_end, size);
  if (pass_end == PassEnd::kOverflow) [[unlikely]] {
    // The fast pass may have marked the rates of lines after the one whose
    // byte sum left the range of a real, which no walk unmarks: the block
    // is read again from its start, line by line, up to that line. The run
    // ends there, so its speed does not matter.
    *tallies = at_start;
    t.Forget();
    place = ScanPlace{};
    ctrl_z = size;
    pass_end = walk(0, size);
  }
  t.Finish();
  *known = shapes.slots();
  LineScan scan;
  scan.lines = place.lines;
  if (pass_end == PassEnd::kOverflow) {
    scan.overflowed = true;
    return scan;
  }
  scan.tail = place.start;
  scan.end = ctrl_z;
  scan.ctrl_z = pass_end == PassEnd::kCtrlZ;
  scan.line_end_open =
      !scan.ctrl_z && size > 0 && place.start == size && p[size - 1] == kCarriageReturn;
  return scan;
}

[[gnu::noinline]] bool PlainKit::TallyUncommon(const char* line, size_t size, uint8_t code,
                                               Tallier* t) {
  return TallyUncommonLine<PlainKit>(line, size, code, t);
}

#if defined(__SSE2__)
[[gnu::noinline]] bool Sse2Kit::TallyUncommon(const char* line, size_t size, uint8_t code,
                                              Tallier* t) {
  return TallyUncommonLine<Sse2Kit>(line, size, code, t);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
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
[[gnu::always_inline]] inline PassEnd SortChunk(const char* p, size_t from, size_t to,
                                                ScanPlace* place, size_t* ctrl_z,
                                                ScanState* state) {
  if (state->t.in_order == 0) return SortLines<Kit, false>(p, from, to, place, ctrl_z, state);
  return SortLines<Kit, true>(p, from, to, place, ctrl_z, state);
}

// The fast pass of each scan, compiled as a function of its own.
[[gnu::noinline]] PassEnd SortLinesPlain(const char* p, size_t from, size_t to, ScanPlace* place,
                                         size_t* ctrl_z, ScanState* state) {
  return SortChunk<PlainKit>(p, from, to, place, ctrl_z, state);
}

#if defined(__SSE2__)
[[gnu::noinline]] PassEnd SortLinesSse2(const char* p, size_t from, size_t to, ScanPlace* place,
                                        size_t* ctrl_z, ScanState* state) {
  return SortChunk<Sse2Kit>(p, from, to, place, ctrl_z, state);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
[[MOLTAR_AVX2_TARGET, gnu::noinline, gnu::flatten]] PassEnd SortLinesAvx2(
    const char* p, size_t from, size_t to, ScanPlace* place, size_t* ctrl_z, ScanState* state) {
  return SortChunk<Avx2Kit>(p, from, to, place, ctrl_z, state);
}
#endif

}  // namespace

size_t FindLineEndPlain(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCarriageReturn || text[i] == kCtrlZ) return i;
  }
  return text.size();
}

LineScan ScanLinesPlain(std::string_view block, TallySet* tallies, ShapeSlots* shapes) {
  return ScanBlock<PlainKit, SortLinesPlain>(block, tallies, shapes);
}

#if defined(__SSE2__)

size_t FindLineEndSse2(std::string_view text) {
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const auto ends = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, ctrl_z))));
    if (ends != 0) return i + static_cast<size_t>(std::countr_zero(ends));
  }
  return i + FindLineEndPlain(text.substr(i));
}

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
