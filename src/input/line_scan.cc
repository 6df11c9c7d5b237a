// Block scanning of the transfer log.
//
// Design: almost every line of a real log has one shape, "C... digits
// digits": a code word, one blank, the byte count in plain digits, one blank,
// the rate in plain digits. For that shape the examination reduces to reading
// two digit runs, so both scans recognise it and parse the digits by hand;
// any line of another shape (more blanks, signs, "$", fractions, exponents,
// long digit runs, lines over 80 characters) goes to ExamineTransferLine,
// which holds the full rules. The shortcut is exact: the rate run is at most
// eight digits (so ParseInteger of it is its value), and the byte run at most
// 16 digits and at most 2^40 in value (so ParseReal of it, which builds the
// value digit by digit in reals of 40 or more significant bits, is that
// integer exactly).
//
// The SSE2 scan takes a block 64 bytes at a time: four compares give the
// mask of its carriage returns and Ctrl-Zs, and countr_zero walks the line
// ends. A line of up to 16 (or 32) characters is compared against blank and
// digit with one (or two) 16-byte loads; the shape test is then a handful of
// operations on the two masks, and both digit runs are read together by one
// chain of SSE2 multiply-adds over two unaligned 8-byte loads (masked from a
// table so that leading zeros fill in). Wide loads reach 16 bytes in front
// of a line's start and 32 after it, so lines near the ends of a block take
// the plain per-line path; those are a handful per block.
//
// Ctrl-Z is looked for once per window (one mask of four compares) rather
// than at every line end; a window that has one has its line ends cut there.
// Whether a line may take the wide path is one unsigned compare. A carriage
// return in a block's last byte is taken after its window, so every line end
// in the loop has a byte after it to test for the line feed. Lines of the
// common shape go to TallyWholeTransfer, which has no overflow test to make
// (a whole count of at most 2^40 cannot take a byte sum out of range).
//
// ScanLinesAvx2 is the same code compiled for AVX2 and the BMI bit
// operations (three-operand VEX forms, one-instruction bit resets and masks;
// about 3% fewer instructions), chosen at run time by ScanLines
// when the processor has them.
//
// The line feed after a carriage return is skipped by a branch, which is
// always predicted, rather than by arithmetic, which would make the next
// line's start wait for that byte (measured: arithmetic is slower).
#include "input/line_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "input/transfer_log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moltar {
namespace {

// Byte sums are exact up to 2^40 in the board's reals.
constexpr uint64_t kExactByteLimit = uint64_t{1} << 40;
constexpr unsigned kMaxByteDigits = 16;
constexpr unsigned kMaxRateDigits = 8;
constexpr uint32_t kLowestRate = 101;
constexpr uint32_t kRateSpan = 4000 - kLowestRate + 1;

// The bucket (index into TallySet::buckets) each first character selects,
// or kNoBucket.
constexpr uint8_t kNoBucket = kNoProtocolCode;
constexpr std::array<uint8_t, 256> kBucketTable = [] {
  std::array<uint8_t, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) {
    const unsigned code = ProtocolCodeIndex(static_cast<char>(c));
    table[c] = code == kNoProtocolCode
                   ? kNoBucket
                   : static_cast<uint8_t>(BucketIndex(kCodeFamily[code], kCodeDirection[code]));
  }
  return table;
}();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
unsigned DigitValue(char c) { return static_cast<unsigned>(c - '0'); }

// True for the characters a rate text that reads as a number can end in.
constexpr std::array<bool, 256> kNumberEnd = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("0123456789ABCDEFabcdef"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Examines a line by the full rules, cut to its first 80 characters, and
// tallies it when admitted. Returns false when the tally overflowed. Two
// cheap tests pass over most lines that cannot be admitted without the full
// examination: the first character is no protocol code, or the last one
// cannot end a number (the rate text is always an end of the line, so then it
// is empty or ends in a character that makes it unreadable).
bool TallyAnyLine(const char* line, size_t size, TallySet* tallies) {
  size = std::min(size, kTransferLineCapacity);
  if (size == 0 || kBucketTable[static_cast<unsigned char>(line[0])] == kNoBucket ||
      !kNumberEnd[static_cast<unsigned char>(line[size - 1])]) {
    return true;
  }
  const std::optional<TransferEntry> entry = ExamineTransferLine(std::string_view(line, size));
  return !entry || TallyTransfer(tallies, *entry);
}

// Tallies a line of the common shape from its first character and its two
// numbers (the byte count at most 2^40) when it is admitted. Such a tally
// cannot overflow.
inline void TallyCommonLine(char code, uint64_t bytes, uint64_t rate, TallySet* tallies) {
  const unsigned bucket = kBucketTable[static_cast<unsigned char>(code)];
  if (bucket == kNoBucket || rate - kLowestRate >= kRateSpan) return;
  TallyWholeTransfer(&tallies->buckets[bucket], bytes, static_cast<int32_t>(rate));
}

// One line [line, line + size) by plain byte tests. Returns false when the
// tally overflowed.
bool TallyLinePlain(const char* line, size_t size, TallySet* tallies) {
  if (size > kTransferLineCapacity) return TallyAnyLine(line, size, tallies);
  size_t i = 0;
  while (i < size && line[i] != ' ') ++i;
  if (i == size) return TallyAnyLine(line, size, tallies);
  const size_t byte_start = ++i;
  uint64_t bytes = 0;  // wraps harmlessly on long runs, which are refused below
  for (; i < size && IsDigit(line[i]); ++i) bytes = bytes * 10 + DigitValue(line[i]);
  const size_t byte_digits = i - byte_start;
  if (i == size || line[i] != ' ' || byte_digits == 0 || byte_digits > kMaxByteDigits ||
      bytes > kExactByteLimit) {
    return TallyAnyLine(line, size, tallies);
  }
  const size_t rate_start = ++i;
  uint64_t rate = 0;
  for (; i < size && IsDigit(line[i]); ++i) rate = rate * 10 + DigitValue(line[i]);
  const size_t rate_digits = i - rate_start;
  if (i != size || rate_digits == 0 || rate_digits > kMaxRateDigits) {
    return TallyAnyLine(line, size, tallies);
  }
  TallyCommonLine(line[0], bytes, rate, tallies);
  return true;
}

#if defined(__SSE2__)

inline uint32_t ByteMask(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i set when byte i of the 16 bytes at `p` is a carriage return or a
// Ctrl-Z.
inline uint32_t LineEnds16(const char* p) {
  const __m128i bytes = Load16(p);
  return ByteMask(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCarriageReturn)),
                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCtrlZ))));
}

// Bit i set when byte i of the 64 bytes at `p` is `c`.
inline uint64_t FindWindowBytes(const char* p, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  uint64_t found = 0;
  for (size_t at = 0; at < 64; at += 16) {
    found |= uint64_t{ByteMask(_mm_cmpeq_epi8(Load16(p + at), wanted))} << at;
  }
  return found;
}

// True when one of the 64 bytes at `p` is a Ctrl-Z: one mask for all four
// compares, as a Ctrl-Z is rare.
inline bool WindowHasCtrlZ(const char* p) {
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  __m128i found = _mm_cmpeq_epi8(Load16(p), ctrl_z);
  for (size_t at = 16; at < 64; at += 16) {
    found = _mm_or_si128(found, _mm_cmpeq_epi8(Load16(p + at), ctrl_z));
  }
  return ByteMask(found) != 0;
}

// kTailMasks[n]: 16 bytes, the last n of them 0x0F and the others 0. ANDed
// with 16 bytes that end in n ASCII digits, it leaves their values and
// zeros (leading zeros) in front of them.
struct alignas(16) TailMask {
  uint8_t bytes[16];
};
constexpr std::array<TailMask, 17> kTailMasks = [] {
  std::array<TailMask, 17> masks{};
  for (size_t n = 0; n < masks.size(); ++n) {
    for (size_t i = 16 - n; i < 16; ++i) masks[n].bytes[i] = 0x0F;
  }
  return masks;
}();

// Reads each 64-bit half of `digits` (digit values, the first digit in the
// lowest byte, zeros in front) as an eight-digit number, in three steps:
// pairs, fours, eights.
inline __m128i EightDigitHalves(__m128i digits) {
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
      _mm_srli_epi16(digits, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * first + second
  return _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
}

inline uint64_t LowHalf(__m128i halves) { return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)); }
inline uint64_t HighHalf(__m128i halves) { return LowHalf(_mm_unpackhi_epi64(halves, halves)); }

inline __m128i LoadMask(const TailMask& mask) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask.bytes));
}

// The value of the `count` (1 to 16) digits that end right before `end`.
inline uint64_t DigitRunValue(const char* end, unsigned count) {
  const __m128i halves =
      EightDigitHalves(_mm_and_si128(Load16(end - 16), LoadMask(kTailMasks[count])));
  return LowHalf(halves) * 100000000 + HighHalf(halves);
}

// kPairMasks[a][b]: 16 bytes, the last a of the low half and the last b of
// the high half 0x0F, the others 0.
constexpr std::array<std::array<TailMask, 9>, 9> kPairMasks = [] {
  std::array<std::array<TailMask, 9>, 9> masks{};
  for (size_t a = 0; a <= 8; ++a) {
    for (size_t b = 0; b <= 8; ++b) {
      for (size_t i = 8 - a; i < 8; ++i) masks[a][b].bytes[i] = 0x0F;
      for (size_t i = 16 - b; i < 16; ++i) masks[a][b].bytes[i] = 0x0F;
    }
  }
  return masks;
}();

struct DigitRuns {
  uint64_t first;
  uint64_t second;
};

// The values of the `first_count` (0 to 8) digits that end right before
// `first_end` and of the `second_count` (0 to 8) that end right before
// `second_end`, read together.
inline DigitRuns ReadDigitRuns(const char* first_end, unsigned first_count, const char* second_end,
                               unsigned second_count) {
  const __m128i words =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first_end - 8)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second_end - 8)));
  const __m128i halves =
      EightDigitHalves(_mm_and_si128(words, LoadMask(kPairMasks[first_count][second_count])));
  return {LowHalf(halves), HighHalf(halves)};
}

constexpr size_t kWideAfter = 32;   // bytes the wide path reads from a line's start on
constexpr size_t kWideBefore = 16;  // and in front of it

// The blanks and the digits among the first kWidth (16 or 32) bytes at
// `line` (bit i for byte i).
struct LineMasks {
  uint32_t blanks;
  uint32_t digits;
};
template <size_t kWidth>
inline LineMasks FindBlanksAndDigits(const char* line) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  LineMasks masks{0, 0};
  for (size_t at = 0; at < kWidth; at += 16) {
    const __m128i bytes = Load16(line + at);
    const __m128i values = _mm_sub_epi8(bytes, zero);
    masks.blanks |= ByteMask(_mm_cmpeq_epi8(bytes, blank)) << at;
    masks.digits |= ByteMask(_mm_cmpeq_epi8(_mm_min_epu8(values, nine), values)) << at;
  }
  return masks;
}

// One line [line, line + size) of at most kWidth characters with wide
// compares; needs kWideBefore bytes before `line` and kWideAfter bytes from
// it readable. Returns false when the tally overflowed.
template <size_t kWidth>
[[gnu::always_inline]] inline bool TallyShortLineSse2(const char* line, size_t size,
                                                      TallySet* tallies) {
  const LineMasks masks = FindBlanksAndDigits<kWidth>(line);
  const uint32_t inside = static_cast<uint32_t>((uint64_t{1} << size) - 1);
  const uint32_t blanks = masks.blanks & inside;

  // Exactly two blanks; after the first, nothing but digits and the second;
  // 1..16 digits between them and 1..8 after the second.
  const uint32_t later_blanks = blanks & (blanks - 1);
  if (later_blanks == 0 || (later_blanks & (later_blanks - 1)) != 0) {
    return TallyAnyLine(line, size, tallies);
  }
  const unsigned first = static_cast<unsigned>(std::countr_zero(blanks));
  const unsigned second = static_cast<unsigned>(std::countr_zero(later_blanks));
  const unsigned byte_digits = second - first - 1;
  const unsigned rate_digits = static_cast<unsigned>(size) - second - 1;
  const uint32_t others = inside & ~masks.digits & ~blanks;
  if (((others >> first) != 0) | (byte_digits - 1 >= kMaxByteDigits) |
      (rate_digits - 1 >= kMaxRateDigits)) {
    return TallyAnyLine(line, size, tallies);
  }

  // Byte counts of more than eight digits (100 MB and more) are rare enough
  // for a branch of their own.
  const bool long_count = byte_digits > 8;
  const DigitRuns runs =
      ReadDigitRuns(line + second, long_count ? 0 : byte_digits, line + size, rate_digits);
  uint64_t bytes = runs.first;
  if (long_count) [[unlikely]] {
    bytes = DigitRunValue(line + second, byte_digits);
    if (bytes > kExactByteLimit) return TallyAnyLine(line, size, tallies);
  }
  const uint64_t rate = runs.second;
  TallyCommonLine(line[0], bytes, rate, tallies);
  return true;
}

[[gnu::always_inline]] inline bool TallyLineSse2(const char* line, size_t size, TallySet* tallies) {
  if (size <= 16) return TallyShortLineSse2<16>(line, size, tallies);
  if (size <= 32) return TallyShortLineSse2<32>(line, size, tallies);
  return TallyAnyLine(line, size, tallies);
}

#endif  // __SSE2__

}  // namespace

size_t FindLineEndPlain(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCarriageReturn || text[i] == kCtrlZ) return i;
  }
  return text.size();
}

LineScan ScanLinesPlain(std::string_view block, TallySet* tallies) {
  const char* const p = block.data();
  const size_t size = block.size();
  LineScan scan;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != kCarriageReturn && p[i] != kCtrlZ) continue;
    if (p[i] == kCtrlZ) {
      scan.tail = start;
      scan.end = i;
      scan.ctrl_z = true;
      return scan;
    }
    ++scan.lines;
    if (!TallyLinePlain(p + start, i - start, tallies)) {
      scan.overflowed = true;
      return scan;
    }
    start = i + 1;
    if (start == size) {
      scan.line_end_open = true;
    } else if (p[start] == kLineFeed) {
      ++start;
      ++i;
    }
  }
  scan.tail = start;
  scan.end = size;
  return scan;
}

#if defined(__SSE2__)

size_t FindLineEndSse2(std::string_view text) {
  size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const uint32_t ends = LineEnds16(text.data() + i);
    if (ends != 0) return i + static_cast<size_t>(std::countr_zero(ends));
  }
  return i + FindLineEndPlain(text.substr(i));
}

namespace {

// The block scan of the SSE2 functions; inlined into each entry point, so
// that each is compiled for its own instruction set.
[[gnu::always_inline]] inline LineScan ScanLinesWide(std::string_view block, TallySet* tallies) {
  const char* const p = block.data();
  const size_t size = block.size();
  LineScan scan;
  uint64_t lines = 0;
  size_t start = 0;
  // A line starting at `start` has the bytes around it that the wide path
  // reads when start - kWideBefore < wide_starts (unsigned).
  const size_t wide_starts =
      size >= kWideBefore + kWideAfter ? size - kWideBefore - kWideAfter + 1 : 0;
  for (size_t window = 0; window < size; window += 64) {
    const char* bytes = p + window;
    alignas(16) char last[64];
    if (size - window < 64) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, bytes, size - window);
      bytes = last;
    }
    uint64_t ends = FindWindowBytes(bytes, kCarriageReturn);
    size_t ctrl_z = size;
    if (WindowHasCtrlZ(bytes)) [[unlikely]] {
      const int cut = std::countr_zero(FindWindowBytes(bytes, kCtrlZ));
      ends &= (uint64_t{1} << cut) - 1;
      ctrl_z = window + static_cast<size_t>(cut);
    }
    // A carriage return in the block's last byte is taken after the loop, so
    // that every line end inside it has a byte after it.
    bool closes_block = false;
    if (size - window <= 64) {
      const uint64_t last_byte = uint64_t{1} << (size - 1 - window);
      closes_block = (ends & last_byte) != 0;
      ends &= ~last_byte;
    }
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      ++lines;
      const bool wide = start - kWideBefore < wide_starts;
      if (!(wide ? TallyLineSse2(p + start, end - start, tallies)
                 : TallyLinePlain(p + start, end - start, tallies))) {
        scan.lines = lines;
        scan.overflowed = true;
        return scan;
      }
      start = end + 1;
      if (p[start] == kLineFeed) ++start;
    }
    if (ctrl_z != size) {
      scan.lines = lines;
      scan.tail = start;
      scan.end = ctrl_z;
      scan.ctrl_z = true;
      return scan;
    }
    if (closes_block) {
      ++lines;
      if (!TallyLinePlain(p + start, size - 1 - start, tallies)) {
        scan.lines = lines;
        scan.overflowed = true;
        return scan;
      }
      start = size;
      scan.line_end_open = true;
    }
  }
  scan.lines = lines;
  scan.tail = start;
  scan.end = size;
  return scan;
}

}  // namespace

LineScan ScanLinesSse2(std::string_view block, TallySet* tallies) {
  return ScanLinesWide(block, tallies);
}

#endif  // __SSE2__

#if MOLTAR_HAVE_AVX2_SCAN
[[gnu::target("avx2,bmi,bmi2")]] LineScan ScanLinesAvx2(std::string_view block, TallySet* tallies) {
  return ScanLinesWide(block, tallies);
}

bool CpuHasAvx2Scan() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2");
  return have;
}
#endif

}  // namespace moltar
