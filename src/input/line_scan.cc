// Block scanning of the transfer log.
//
// Design: the block is taken 64 bytes at a time. For each such window three
// masks are built once - carriage returns, blanks, decimal digits - and the
// line ends are walked with countr_zero. A line of up to 63 characters lies
// within its own window and the one before, so a 64-bit cut of the two
// windows' masks at its start describes it whole: popcount of the word
// starts tells how many words it has, the highest word start is where the rate field
// begins, the second one where the byte field begins, and the digit mask
// tells whether each field is nothing but digits. From that the line is
// decided without looking at its bytes one by one:
//
//   - no protocol code first, a blank last, one word or more than three:
//     not admitted (the rate text is then empty, ends in a blank, holds a
//     blank, or is the code word itself, none of which reads as a number);
//   - a rate field of an optional "+" and 1 to 8 digits: its value, read
//     from one 8-byte load with a few multiplications (leading zeros are
//     digits like any other), admitted when 101..4000;
//   - a byte field of 1 to 16 digits worth at most 2^40 (or none, for a
//     line of two words): its value, exactly what the real reader gives.
//
// Everything else - "$" and "-" rates, signs, points and exponents in the
// byte field, digit runs too long, lines over 63 characters, lines at the
// very start of a block - is an odd line: it goes to ExamineTransferLine,
// in order. Such lines are a few in a hundred; their handling sits out of
// line so that the hot loop keeps its registers.
//
// Tallying: a decided line adds to a TallyRun of its bucket, and a line that
// is not admitted to a seventh run that is thrown away, so the verdict is a
// select, not a branch. Runs are folded into the tallies every 4 KiB of the
// block (at most 4096 lines, which keeps a run's byte sum within what a fold
// adds exactly) and at the end of the scan. A bucket whose byte sum is not a
// small whole number (after a fractional or a huge byte count) takes no
// runs: its byte counts are added to it one by one, in order, so every sum
// stays exactly what adding the log's lines in order gives.
//
// The plain and the SSE2 scans differ only in how the masks of a window are
// built. An AVX2 build of the same scan was measured no faster (the masks
// are a small part of the work), so there is none.
#include "input/line_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "text/number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moltar {
namespace {

constexpr size_t kWindow = 64;
// Runs are folded after every kFoldWindows windows.
constexpr size_t kFoldBytes = 4096;
// The longest line whose masks fit one 64-bit cut, and the bytes a decided
// line may read in front of its start.
constexpr size_t kLongestDecidedLine = 63;
constexpr size_t kReachBefore = 16;
constexpr size_t kMostRateDigits = 8;
constexpr size_t kMostByteDigits = 16;
// The seventh run: where lines that are not admitted are tallied.
constexpr size_t kDiscardRun = kNoBucket;

// Bit i set for byte i of one window.
struct WindowMasks {
  uint64_t ends = 0;  // carriage returns
  uint64_t blanks = 0;
  uint64_t digits = 0;
  bool ctrl_z = false;  // a Ctrl-Z somewhere in the window
};

WindowMasks PlainMasks(const char* p) {
  WindowMasks masks;
  for (size_t i = 0; i < kWindow; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (p[i] == kCarriageReturn) masks.ends |= bit;
    if (p[i] == kBlank) masks.blanks |= bit;
    if (IsDecimalDigit(p[i])) masks.digits |= bit;
    masks.ctrl_z = masks.ctrl_z || p[i] == kCtrlZ;
  }
  return masks;
}

// The offset of the first Ctrl-Z of a window that has one.
size_t FirstCtrlZ(const char* p) {
  return static_cast<size_t>(std::find(p, p + kWindow, kCtrlZ) - p);
}

#if defined(__SSE2__)
inline uint64_t ByteMask(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

inline WindowMasks Sse2Masks(const char* p) {
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i blank = _mm_set1_epi8(kBlank);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  WindowMasks masks;
  __m128i any_ctrl_z = _mm_setzero_si128();
  for (size_t at = 0; at < kWindow; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i values = _mm_sub_epi8(bytes, zero);
    masks.ends |= ByteMask(_mm_cmpeq_epi8(bytes, cr)) << at;
    masks.blanks |= ByteMask(_mm_cmpeq_epi8(bytes, blank)) << at;
    masks.digits |= ByteMask(_mm_cmpeq_epi8(_mm_min_epu8(values, nine), values)) << at;
    any_ctrl_z = _mm_or_si128(any_ctrl_z, _mm_cmpeq_epi8(bytes, ctrl_z));
  }
  masks.ctrl_z = _mm_movemask_epi8(any_ctrl_z) != 0;
  return masks;
}
#endif

// Bits [o, o + 64) of the 128 bits high:low, for o in 1..127.
inline uint64_t Cut(uint64_t low, uint64_t high, size_t o) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Both = unsigned __int128;
  const Both both = (static_cast<Both>(high) << 64) | low;
  return static_cast<uint64_t>(both >> o);
#else
  const uint64_t first = o < 64 ? low : high;
  const uint64_t second = o < 64 ? high : 0;
  const unsigned s = static_cast<unsigned>(o & 63);
  return (first >> s) | ((second << 1) << (63 - s));
#endif
}

inline uint64_t LowBits(size_t n) { return (uint64_t{1} << n) - 1; }  // n <= 63

inline uint64_t Load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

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
  static_assert(std::endian::native == std::endian::little);
  const uint64_t keep = kKeepLast[count];
  uint64_t v = Load8(end - 8) & keep;
  v -= 0x3030303030303030u & keep;                          // digit values, zeros in front
  v = v * 10 + (v >> 8);                                    // pairs
  v = (((v & 0x000000FF000000FFu) * 0x000F424000000064u) +  // 100, 10^6
       (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>  // 1, 10^4
      32;
  return v;
}

// The two numbers of a line: the byte field's last digits and the rate's.
struct FieldDigits {
  uint64_t bytes;
  uint64_t rate;
};

// The `byte_count` (0..8) digits before `byte_end` and the `rate_count`
// (0..8) before `rate_end`, one after the other.
inline FieldDigits PlainFieldDigits(const char* byte_end, size_t byte_count, const char* rate_end,
                                    size_t rate_count) {
  return {DigitsBefore(byte_end, byte_count), DigitsBefore(rate_end, rate_count)};
}

#if defined(__SSE2__)
// kPairMasks[a][b]: 16 bytes, the last a of the low half and the last b of
// the high half 0xFF, the others 0.
struct alignas(16) PairMask {
  uint8_t bytes[16];
};
constexpr std::array<std::array<PairMask, 9>, 9> kPairMasks = [] {
  std::array<std::array<PairMask, 9>, 9> masks{};
  for (size_t a = 0; a <= 8; ++a) {
    for (size_t b = 0; b <= 8; ++b) {
      for (size_t i = 8 - a; i < 8; ++i) masks[a][b].bytes[i] = 0xFF;
      for (size_t i = 16 - b; i < 16; ++i) masks[a][b].bytes[i] = 0xFF;
    }
  }
  return masks;
}();

// PlainFieldDigits with both numbers read together, in three steps of
// multiply-adds: pairs, fours, eights.
inline FieldDigits Sse2FieldDigits(const char* byte_end, size_t byte_count, const char* rate_end,
                                   size_t rate_count) {
  const __m128i words =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(byte_end - 8)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rate_end - 8)));
  const __m128i keep =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kPairMasks[byte_count][rate_count].bytes));
  const __m128i digits = _mm_and_si128(_mm_sub_epi8(words, _mm_set1_epi8('0')), keep);
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
      _mm_srli_epi16(digits, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * first + second
  const __m128i eights =
      _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
  return {static_cast<uint64_t>(_mm_cvtsi128_si64(eights)),
          static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(eights, eights)))};
}
#endif

// The runs of a scan and the tallies they fold into.
struct Tallier {
  TallySet* tallies;
  std::array<TallyRun, kBucketCount + 1> runs{};
  // Bit b set: bucket b takes no runs (its byte sum is not a small whole
  // number), so its byte counts are added to it in order.
  uint32_t in_order = 0;

  void Fold() {
    for (size_t b = 0; b < kBucketCount; ++b) FoldRun(&runs[b], &tallies->buckets[b]);
    runs[kDiscardRun] = TallyRun{};
    in_order = 0;
    for (size_t b = 0; b < kBucketCount; ++b) {
      if (!TakesRuns(tallies->buckets[b])) in_order |= 1u << b;
    }
  }
};

// An odd line [line, line + size), examined in full and tallied in order.
// Returns false when the byte sum left the range of a real.
[[gnu::noinline]] bool TallyOddLine(const char* line, size_t size, Tallier* t) {
  const std::optional<TransferEntry> entry = ExamineTransferLine(std::string_view(line, size));
  if (!entry) return true;
  const size_t b = BucketIndex(entry->family, entry->direction);
  const double bytes = entry->bytes;
  if ((t->in_order >> b & 1) == 0 && bytes >= -static_cast<double>(kLargestRunBytes) &&
      bytes <= static_cast<double>(kLargestRunBytes) &&
      bytes == static_cast<double>(static_cast<int64_t>(bytes))) {
    AddToRun(&t->runs[b], static_cast<int64_t>(bytes), entry->rate);
    return true;
  }
  ProtocolTally& bucket = t->tallies->buckets[b];
  FoldRun(&t->runs[b], &bucket);
  if (!TallyTransfer(t->tallies, *entry)) return false;
  if (TakesRuns(bucket)) {
    t->in_order &= ~(1u << b);
  } else {
    t->in_order |= 1u << b;
  }
  return true;
}

// The line [p + start, p + end), which ends in the window at p + window
// whose masks are `cur` and follows the window with the masks `prev`.
// Returns false when the byte sum left the range of a real. The tests are
// combined with & and | rather than && and ||, so that only an odd line
// branches.
template <FieldDigits (*kFieldDigits)(const char*, size_t, const char*, size_t)>
[[gnu::always_inline]] inline bool TallyLine(const char* p, size_t start, size_t end, size_t window,
                                             const WindowMasks& prev, const WindowMasks& cur,
                                             Tallier* t) {
  const char* const line = p + start;
  const size_t size = end - start;
  const uint8_t code = kCodeBuckets[static_cast<unsigned char>(line[0])];
  if ((size > kLongestDecidedLine) | (start < kReachBefore)) [[unlikely]] {
    return code == kNoBucket || TallyOddLine(line, size, t);
  }
  const size_t o = start + kWindow - window;  // 1..127
  const uint64_t inside = LowBits(size);
  const uint64_t blanks = Cut(prev.blanks, cur.blanks, o) & inside;
  const uint64_t digits = Cut(prev.digits, cur.digits, o) & inside;
  const uint64_t word_starts = ~blanks & inside & ((blanks << 1) | 1);
  // The starts from the second, the third and the fourth word on.
  const uint64_t second_on = word_starts & (word_starts - 1);
  const uint64_t third_on = second_on & (second_on - 1);
  const uint64_t fourth_on = third_on & (third_on - 1);
  const bool ends_in_blank = (blanks & (inside ^ (inside >> 1))) != 0;

  // The rate field: the last word, an optional "+" and 1 to 8 digits.
  const size_t rate_start = static_cast<size_t>(63 ^ std::countl_zero(word_starts | 1));
  const size_t rate_size = size - rate_start;
  const size_t plus = line[rate_start] == '+';
  const size_t rate_digits = rate_size - plus;
  const bool rate_plain =
      (((digits >> rate_start) | plus) == LowBits(rate_size)) & (rate_digits - 1 < kMostRateDigits);

  // The byte field, in a line of three words: the second one, 1 to 16
  // digits and at most 2^40.
  const bool three_words = (third_on != 0) & (fourth_on == 0);
  const size_t byte_start = static_cast<size_t>(std::countr_zero(second_on | (uint64_t{1} << 63)));
  const size_t byte_end =
      static_cast<size_t>(std::countr_zero((blanks & ~LowBits(byte_start)) | (uint64_t{1} << 63)));
  const size_t byte_digits = byte_end - byte_start;
  const uint64_t byte_field = LowBits(byte_end) & ~LowBits(byte_start);
  const FieldDigits fields =
      kFieldDigits(line + byte_end, three_words ? std::min<size_t>(byte_digits, 8) : 0, line + size,
                   std::min<size_t>(rate_digits, kMostRateDigits));
  const uint64_t rate = fields.rate;
  uint64_t bytes = fields.bytes;
  bool bytes_plain = ((byte_field & ~digits) == 0) & (byte_digits <= kMostByteDigits);
  if (three_words & (byte_digits > 8)) [[unlikely]] {
    bytes += 100000000 * DigitsBefore(line + byte_end - 8, byte_digits - 8);
    bytes_plain = bytes_plain && bytes <= static_cast<uint64_t>(kLargestRunBytes);
  }
  bytes_plain = bytes_plain | !three_words;

  const bool rejected = (code == kNoBucket) | ends_in_blank | (second_on == 0) | (fourth_on != 0) |
                        (rate_plain & !IsAdmittedRate(static_cast<int64_t>(rate))) |
                        (!rate_plain & !CanEndInteger(line[size - 1]));
  if (!rejected & !(rate_plain & bytes_plain)) [[unlikely]] {
    return TallyOddLine(line, size, t);
  }
  const size_t b = rejected ? kDiscardRun : code;
  const int32_t admitted_rate = static_cast<int32_t>(rejected ? kLowestRate : rate);
  const int64_t admitted_bytes = rejected ? 0 : static_cast<int64_t>(bytes);
  if (t->in_order >> b & 1) [[unlikely]] {
    // Whole counts of at most 2^40 keep any byte sum within the range of a
    // real: at or above 2^126 adding one rounds back to the same sum.
    t->tallies->buckets[b].byte_sum += static_cast<double>(admitted_bytes);
    AddToRun(&t->runs[b], 0, admitted_rate);
  } else {
    AddToRun(&t->runs[b], admitted_bytes, admitted_rate);
  }
  return true;
}

// The scan, with the masks of a window built by `masks_of`; inlined into
// each entry point so that each is compiled with its own mask builder.
template <WindowMasks (*kMasksOf)(const char*),
          FieldDigits (*kFieldDigits)(const char*, size_t, const char*, size_t)>
[[gnu::always_inline]] inline LineScan ScanBlock(std::string_view block, TallySet* tallies) {
  const char* const p = block.data();
  const size_t size = block.size();
  LineScan scan;
  Tallier t{tallies};
  t.Fold();
  uint64_t lines = 0;
  size_t start = 0;
  WindowMasks prev;
  for (size_t window = 0; window < size; window += kWindow) {
    const char* bytes = p + window;
    alignas(16) char last[kWindow];
    if (size - window < kWindow) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, bytes, size - window);
      bytes = last;
    }
    const WindowMasks cur = kMasksOf(bytes);
    uint64_t ends = cur.ends;
    size_t ctrl_z = size;
    if (cur.ctrl_z) [[unlikely]] {
      const size_t cut = FirstCtrlZ(bytes);
      ends &= LowBits(cut);
      ctrl_z = window + cut;
    }
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      ++lines;
      if (!TallyLine<kFieldDigits>(p, start, end, window, prev, cur, &t)) {
        scan.lines = lines;
        scan.overflowed = true;
        t.Fold();
        return scan;
      }
      start = end + 1;
      if (start < size && p[start] == kLineFeed) ++start;
    }
    if (ctrl_z != size) {
      scan.lines = lines;
      scan.tail = start;
      scan.end = ctrl_z;
      scan.ctrl_z = true;
      t.Fold();
      return scan;
    }
    prev = cur;
    if ((window + kWindow) % kFoldBytes == 0) t.Fold();
  }
  t.Fold();
  scan.lines = lines;
  scan.tail = start;
  scan.end = size;
  scan.line_end_open = size > 0 && start == size && p[size - 1] == kCarriageReturn;
  return scan;
}

}  // namespace

size_t FindLineEndPlain(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCarriageReturn || text[i] == kCtrlZ) return i;
  }
  return text.size();
}

LineScan ScanLinesPlain(std::string_view block, TallySet* tallies) {
  return ScanBlock<PlainMasks, PlainFieldDigits>(block, tallies);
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

LineScan ScanLinesSse2(std::string_view block, TallySet* tallies) {
  return ScanBlock<Sse2Masks, Sse2FieldDigits>(block, tallies);
}

[[gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")]] LineScan ScanLinesAvx2(std::string_view block,
                                                                     TallySet* tallies) {
  return ScanBlock<Sse2Masks, Sse2FieldDigits>(block, tallies);
}

#endif  // __SSE2__

}  // namespace moltar
