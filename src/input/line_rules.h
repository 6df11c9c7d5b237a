// The rules for one line of the transfer log: which first characters are
// protocol codes, which rates are admitted, how words are dropped, and the
// full examination of a line.
//
// Guarantees: pure functions and constant tables, nothing else; every other
// part of the log reader (the block scanner, the reader) asks these rules,
// and what the block scanner derives from them is stated below, once. A line is at most
// kTransferLineCapacity characters, and blank means byte 32 only. docs/log_format.md describes the
// log's format in words, with examples.
#ifndef MOLTAR_INPUT_LINE_RULES_H_
#define MOLTAR_INPUT_LINE_RULES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "stats/tally.h"

namespace moltar {

inline constexpr size_t kTransferLineCapacity = 80;
inline constexpr char kBlank = ' ';

// Rates from kLowestRate to kHighestRate are admitted.
inline constexpr int32_t kLowestRate = 101;
inline constexpr int32_t kHighestRate = 4000;
// One unsigned comparison, so that the scanner's verdict takes no branch.
constexpr bool IsAdmittedRate(int64_t rate) {
  return static_cast<uint64_t>(rate) - kLowestRate <= uint64_t{kHighestRate - kLowestRate};
}

// The bucket (an index into TallySet::buckets) that a line's first
// character selects, or kNoBucket. Upper and lower case differ.
inline constexpr uint8_t kNoBucket = kBucketCount;
constexpr uint8_t BucketOfCode(char code) {
  const auto bucket = [](ProtocolFamily family, TransferDirection direction) {
    return static_cast<uint8_t>(BucketIndex(family, direction));
  };
  switch (code) {
    case 'Z':
      return bucket(ProtocolFamily::kZModem, TransferDirection::kUpload);
    case 'R':
      return bucket(ProtocolFamily::kXYModem, TransferDirection::kUpload);
    case 'H':
      return bucket(ProtocolFamily::kHSLink, TransferDirection::kUpload);
    case 'z':
      return bucket(ProtocolFamily::kZModem, TransferDirection::kDownload);
    case 'S':
      return bucket(ProtocolFamily::kXYModem, TransferDirection::kDownload);
    case 'h':
      return bucket(ProtocolFamily::kHSLink, TransferDirection::kDownload);
    default:
      return kNoBucket;
  }
}

// BucketOfCode for every byte, for loops that look it up per line.
inline constexpr std::array<uint8_t, 256> kCodeBuckets = [] {
  std::array<uint8_t, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) table[c] = BucketOfCode(static_cast<char>(c));
  return table;
}();

// Removes a leading word and the blanks after it. A text without a blank is
// left as it is; a text that begins with blanks loses only those blanks.
std::string_view DropWord(std::string_view text);

// What follows from these rules, and what the block scanner (line_scan/shape_cache.h)
// decides lines by, from their blanks, without dropping words:
// - A line that begins with a protocol code is refused when it has one
//   word, more than three, or a blank last: its rate text is then the code
//   word, holds a blank or ends in one, and reads as no integer.
// - Otherwise its rate text is its last word, and its byte text is its
//   second word of three, or empty in a line of two words.
// - A "+" first in either number reads as a leading zero, and a "+" alone
//   as no number.
// The scanner's tests hold every scan to these on a table of lines.

// Decides on one line, cut to its first kTransferLineCapacity characters: a
// TransferEntry when its rate field reads as an admitted rate and its first
// character is a protocol code, otherwise nothing.
std::optional<TransferEntry> ExamineTransferLine(std::string_view line);

}  // namespace moltar

#endif  // MOLTAR_INPUT_LINE_RULES_H_
