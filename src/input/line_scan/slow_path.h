// The block scanner's slow path: a line with a protocol code that is not of
// the common shape (a "$" or "-" rate, a point, an exponent or a sign in the
// byte count, more than 8 digits, over 32 characters), deferred by the fast
// pass and read here, in the log's order: its words from its blanks,
// then its rate, then its bytes, with the number rules for anything but
// plain digits.
//
// Guarantees: TallyUncommonLine tallies a line as ExamineTransferLine and
// TallyTransfer would (held against them by the scanner's tests and
// log_fuzz). Included by line_scan.cc only.
#ifndef MOLTAR_INPUT_LINE_SCAN_SLOW_PATH_H_
#define MOLTAR_INPUT_LINE_SCAN_SLOW_PATH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/line_rules.h"
#include "input/line_scan/accumulators.h"
#include "input/line_scan/kernel.h"
#include "input/line_scan/shape_cache.h"
#include "stats/tally.h"
#include "text/number.h"

namespace moltar::line_scan {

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
template <ScanKernel Kernel>
[[gnu::always_inline]] inline bool TallyUncommonBytes(const char* line, const LineWords& words,
                                                      const FieldDigits& fields, uint8_t bucket,
                                                      int32_t rate, Accumulators* acc) {
  const size_t byte_digits = words.byte_end - words.byte_start;
  if (fields.ByteDigitsOnly() & (byte_digits <= 8)) {
    TallyNumbers(bucket, static_cast<int64_t>(fields.bytes), rate, acc);
    return true;
  }
  if (fields.ByteDigitsOnly() & (byte_digits <= 12)) {
    // Up to 12 digits are below kLargestAccumulatedBytes and read by the number
    // rules as this whole number; the first of them may be a "+".
    const char* const high_end = line + words.byte_end - 8;
    const FieldDigits high =
        Kernel::FieldDigitsOf(high_end, high_end, FieldCounts(byte_digits - 8, 0));
    if (high.ByteDigitsOnly()) {
      TallyNumbers(bucket, static_cast<int64_t>(high.bytes * 100000000 + fields.bytes), rate, acc);
      return true;
    }
  }
  TransferEntry entry;
  entry.family = static_cast<ProtocolFamily>(bucket / kDirectionCount);
  entry.direction = static_cast<TransferDirection>(bucket % kDirectionCount);
  entry.bytes = ParseReal(std::string_view(line + words.byte_start, byte_digits)).value;
  entry.rate = rate;
  return TallyEntry(entry, acc);
}

// A line of any shape but the common one that starts with a protocol code
// of bucket `bucket`, read from its blanks and the rules' readings of its
// words (see line_rules.h for what follows from the rules): its words, then
// its rate, then its bytes. A line over kTransferLineCapacity characters is
// read as the rules cut it. Returns false when the byte sum left the range
// of a real.
template <ScanKernel Kernel>
[[gnu::always_inline]] inline bool TallyUncommonLine(const char* line, size_t size, uint8_t bucket,
                                                     Accumulators* acc) {
  // The characters the rules read.
  const size_t read = std::min(size, kTransferLineCapacity);
  const LineWords words = size > kLineBytes ? WordsOf(WideBlanksOf<Kernel>(line, size), read)
                                            : WordsOf(Kernel::BlanksOf(line) & LowBits(size), size);
  if (words.refused) return true;
  const FieldDigits fields = Kernel::FieldDigitsOf(
      line + words.byte_end, line + read,
      FieldCounts(words.byte_end - words.byte_start, read - words.rate_start));
  const int64_t rate = ReadUncommonRate(line, read, words, fields);
  if (!IsAdmittedRate(rate)) return true;
  return TallyUncommonBytes<Kernel>(line, words, fields, bucket, static_cast<int32_t>(rate), acc);
}

// TallyUncommonLine compiled for `Kernel` as a function of its own, so that
// the passes call it instead of inlining the slow path: line_scan.cc
// defines it for each kernel.
template <ScanKernel Kernel>
bool TallyUncommonOutOfLine(const char* line, size_t size, uint8_t bucket, Accumulators* acc);

}  // namespace moltar::line_scan

#endif  // MOLTAR_INPUT_LINE_SCAN_SLOW_PATH_H_
