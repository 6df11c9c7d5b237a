// Block scanning of the transfer log.
//
// Design: almost every line of a real log has one shape, "C... digits
// digits": a code word, one blank, the byte count in plain digits, one blank,
// the rate in plain digits. For that shape the examination reduces to reading
// two digit runs, so both scans recognise it and parse the digits by hand; any
// line of another shape (extra blanks, signs, "$", fractions, exponents, long
// digit runs, lines over 80 characters) goes to ExamineTransferLine, which
// holds the full rules. The shortcut is exact: the rate run is at most four
// digits (so ParseInteger of it is its value), and the byte run at most 16
// digits and at most 2^40 in value (so ParseReal of it, which builds the
// value digit by digit in reals of 40 or more significant bits, is that
// integer exactly).
//
// The SSE2 scan finds every carriage return and Ctrl-Z of a 64-byte window
// with four compares and takes the line ends from the mask with countr_zero.
// For a line of up to 32 characters it compares the line's 32 bytes against
// blank and digit at once: the shape test is then a few operations on two
// masks, and the digit runs are read eight at a time from unaligned words
// (shifted so that leading zeros fill in). Wide loads read up to 48 bytes
// from a line's start, so lines that start in the last 48 bytes of a block
// take the plain per-line path; that is a handful of lines per block.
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
constexpr unsigned kMaxRateDigits = 4;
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
  for (char c : std::string_view("0123456789ABCDEFabcdef")) table[static_cast<unsigned char>(c)] = true;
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

// Tallies a line of the common shape from its code and its two numbers.
// Returns false when the tally overflowed.
inline bool TallyCommonLine(char code, uint64_t bytes, uint64_t rate, TallySet* tallies) {
  const unsigned index = kCodeTable[static_cast<unsigned char>(code)];
  if (index == kNoProtocolCode || rate - kLowestRate >= kRateSpan) return true;
  TransferEntry entry;
  entry.family = kCodeFamily[index];
  entry.direction = kCodeDirection[index];
  entry.bytes = static_cast<double>(bytes);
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
  return TallyCommonLine(line[0], bytes, rate, tallies);
}

#if defined(__SSE2__)

// SSE2 implies x86, so words are little-endian: the first byte is the lowest.
inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The value of eight ASCII digits held in a word, the first (most
// significant) in the lowest byte. Zero bytes count as leading zeros.
inline uint64_t EightDigitsValue(uint64_t word) {
  word = ((word & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
  word = ((word & 0x00FF00FF00FF00FF) * 6553601) >> 16;
  return ((word & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// The value of the `count` (0 to 8) digits at `digits`: the word is shifted
// so that they fill its top bytes and zeros its bottom ones. The shift is
// done in two halves so that a count of 0 gives 0 without a shift by 64.
inline uint64_t DigitsValue(const char* digits, unsigned count) {
  const unsigned half_shift = 4 * (8 - count);
  return EightDigitsValue((LoadWord(digits) << half_shift) << half_shift);
}

inline uint32_t ByteMask(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

inline __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline uint32_t EndMask16(__m128i bytes) {
  const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCarriageReturn)),
                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCtrlZ)));
  return ByteMask(ends);
}

// Bit i set when byte i of the 64 at `p` is a carriage return or a Ctrl-Z.
inline uint64_t LineEndMask(const char* p) {
  return uint64_t{EndMask16(Load16(p))} | uint64_t{EndMask16(Load16(p + 16))} << 16 |
         uint64_t{EndMask16(Load16(p + 32))} << 32 | uint64_t{EndMask16(Load16(p + 48))} << 48;
}

// The same for the last `size` (< 64) bytes of a block.
uint64_t PartialLineEndMask(const char* p, size_t size) {
  alignas(16) char window[64] = {};
  std::memcpy(window, p, size);
  return LineEndMask(window);
}

constexpr size_t kWideLine = 32;  // longest line the wide path examines
constexpr size_t kWideReach = 48;  // bytes the wide path may read from a line's start

// One line [line, line + size) with wide compares; needs kWideReach bytes
// readable from `line`. Returns false when the tally overflowed.
inline bool TallyLineSse2(const char* line, size_t size, TallySet* tallies) {
  if (size > kWideLine) return TallyAnyLine(line, size, tallies);
  const __m128i low = Load16(line);
  const __m128i high = Load16(line + 16);
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i low_value = _mm_sub_epi8(low, zero);
  const __m128i high_value = _mm_sub_epi8(high, zero);
  const uint64_t inside = (uint64_t{1} << size) - 1;
  const uint64_t blanks =
      (ByteMask(_mm_cmpeq_epi8(low, blank)) | uint64_t{ByteMask(_mm_cmpeq_epi8(high, blank))} << 16) &
      inside;
  const uint64_t digits =
      ByteMask(_mm_cmpeq_epi8(_mm_min_epu8(low_value, nine), low_value)) |
      uint64_t{ByteMask(_mm_cmpeq_epi8(_mm_min_epu8(high_value, nine), high_value))} << 16;

  // Exactly two blanks, then every character after the first blank other
  // than the second is a digit, with 1..16 and 1..4 of them.
  const uint64_t later_blanks = blanks & (blanks - 1);
  if (later_blanks == 0 || (later_blanks & (later_blanks - 1)) != 0) {
    return TallyAnyLine(line, size, tallies);
  }
  const unsigned first = static_cast<unsigned>(std::countr_zero(blanks));
  const unsigned second = static_cast<unsigned>(std::countr_zero(later_blanks));
  const unsigned byte_digits = second - first - 1;
  const unsigned rate_digits = static_cast<unsigned>(size) - second - 1;
  const uint64_t want = inside & ~((uint64_t{2} << first) - 1) & ~(uint64_t{1} << second);
  if ((digits & want) != want || byte_digits - 1 >= kMaxByteDigits ||
      rate_digits - 1 >= kMaxRateDigits) {
    return TallyAnyLine(line, size, tallies);
  }

  const char* byte_text = line + first + 1;
  const unsigned low_digits = std::min(byte_digits, 8u);
  const unsigned high_digits = byte_digits - low_digits;
  const uint64_t bytes = DigitsValue(byte_text, high_digits) * 100000000 +
                         DigitsValue(byte_text + high_digits, low_digits);
  const uint64_t rate = DigitsValue(line + second + 1, rate_digits);
  if (bytes > kExactByteLimit) return TallyAnyLine(line, size, tallies);
  return TallyCommonLine(line[0], bytes, rate, tallies);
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
    const uint32_t ends = EndMask16(Load16(text.data() + i));
    if (ends != 0) return i + static_cast<size_t>(std::countr_zero(ends));
  }
  return i + FindLineEndPlain(text.substr(i));
}

LineScan ScanLinesSse2(std::string_view block, TallySet* tallies) {
  const char* const p = block.data();
  const size_t size = block.size();
  const size_t wide_limit = size > kWideReach ? size - kWideReach : 0;
  LineScan scan;
  size_t start = 0;
  for (size_t window = 0; window < size; window += 64) {
    uint64_t ends =
        window + 64 <= size ? LineEndMask(p + window) : PartialLineEndMask(p + window, size - window);
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      if (p[end] == kCtrlZ) {
        scan.tail = start;
        scan.end = end;
        scan.ctrl_z = true;
        return scan;
      }
      ++scan.lines;
      const bool tallied = start < wide_limit ? TallyLineSse2(p + start, end - start, tallies)
                                              : TallyLinePlain(p + start, end - start, tallies);
      if (!tallied) {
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
  scan.tail = start;
  scan.end = size;
  return scan;
}

#endif  // __SSE2__

}  // namespace moltar
