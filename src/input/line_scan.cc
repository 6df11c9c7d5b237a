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

constexpr std::array<uint8_t, 256> kCodeTable = [] {
  std::array<uint8_t, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<uint8_t>(ProtocolCodeIndex(static_cast<char>(c)));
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
  if (size == 0 || kCodeTable[static_cast<unsigned char>(line[0])] == kNoProtocolCode ||
      !kNumberEnd[static_cast<unsigned char>(line[size - 1])]) {
    return true;
  }
  const std::optional<TransferEntry> entry = ExamineTransferLine(std::string_view(line, size));
  return !entry || TallyTransfer(tallies, *entry);
}

// Tallies a line of the common shape from its code index and its two
// numbers when it is admitted. Returns false when the tally overflowed.
inline bool TallyCommonLine(unsigned index, uint64_t bytes, uint64_t rate, TallySet* tallies) {
  if (index == kNoProtocolCode || rate - kLowestRate >= kRateSpan) return true;
  TransferEntry entry;
  entry.family = kCodeFamily[index];
  entry.direction = kCodeDirection[index];
  entry.bytes = static_cast<double>(static_cast<int64_t>(bytes));
  entry.rate = static_cast<int32_t>(rate);
  return TallyTransfer(tallies, entry);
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
  return TallyCommonLine(kCodeTable[static_cast<unsigned char>(line[0])], bytes, rate, tallies);
}

#if defined(__SSE2__)

inline uint32_t ByteMask(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i set when byte i of the 16 bytes at `p` (of the 64 bytes, for
// FindWindowEnds) is a carriage return or a Ctrl-Z.
inline uint32_t LineEnds16(const char* p) {
  const __m128i bytes = Load16(p);
  return ByteMask(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCarriageReturn)),
                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCtrlZ))));
}
inline uint64_t FindWindowEnds(const char* p) {
  return uint64_t{LineEnds16(p)} | uint64_t{LineEnds16(p + 16)} << 16 |
         uint64_t{LineEnds16(p + 32)} << 32 | uint64_t{LineEnds16(p + 48)} << 48;
}

// The same for the last `size` (< 64) bytes of a block.
uint64_t FindPartialWindowEnds(const char* p, size_t size) {
  alignas(16) char window[64] = {};
  std::memcpy(window, p, size);
  return FindWindowEnds(window);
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
  return TallyCommonLine(kCodeTable[static_cast<unsigned char>(line[0])], bytes, rate, tallies);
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

LineScan ScanLinesSse2(std::string_view block, TallySet* tallies) {
  const char* const p = block.data();
  const size_t size = block.size();
  LineScan scan;
  uint64_t lines = 0;
  size_t start = 0;
  for (size_t window = 0; window < size; window += 64) {
    uint64_t ends = window + 64 <= size ? FindWindowEnds(p + window)
                                        : FindPartialWindowEnds(p + window, size - window);
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      if (p[end] == kCtrlZ) {
        scan.lines = lines;
        scan.tail = start;
        scan.end = end;
        scan.ctrl_z = true;
        return scan;
      }
      ++lines;
      const bool wide = start >= kWideBefore && size - start >= kWideAfter;
      if (!(wide ? TallyLineSse2(p + start, end - start, tallies)
                 : TallyLinePlain(p + start, end - start, tallies))) {
        scan.lines = lines;
        scan.overflowed = true;
        return scan;
      }
      start = end + 1;
      if (start == size) {
        scan.line_end_open = true;
      } else if (p[start] == kLineFeed) {
        ++start;
      }
    }
  }
  scan.lines = lines;
  scan.tail = start;
  scan.end = size;
  return scan;
}

#endif  // __SSE2__

}  // namespace moltar
