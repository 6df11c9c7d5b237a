// Reference transfer-log reading for the fuzz targets: the whole log as one
// std::string, split into lines by the board's rules, each line cut at 80
// characters and examined with two plain DropWords and the reference number
// readers, the six tallies kept in 64-bit integers and doubles.
//
// Guarantees: includes nothing of src/; follows the written rules step by
// step, with no blocks, no carry between blocks and no fast paths, so it can
// stand against the program's block scanner.
#ifndef MOLTAR_FUZZ_REFERENCE_LOG_H_
#define MOLTAR_FUZZ_REFERENCE_LOG_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reference_number.h"

namespace moltar::reference {

inline constexpr size_t kLineCapacity = 80;

// Bucket index: family * 2 + direction, families Z-modem, X,Y-modem(G),
// HS Link, directions upload, download; -1 for no protocol code.
inline int BucketOfCode(char code) {
  switch (code) {
    case 'Z':
      return 0;
    case 'z':
      return 1;
    case 'R':
      return 2;
    case 'S':
      return 3;
    case 'H':
      return 4;
    case 'h':
      return 5;
    default:
      return -1;
  }
}

// The first blank's position p (1-based, 0 for none): p >= 2 erases the
// p - 1 characters in front of it; then leading blanks go.
inline std::string DropWord(std::string text) {
  const size_t blank = text.find(' ');
  const size_t p = blank == std::string::npos ? 0 : blank + 1;
  if (p >= 2) text.erase(0, p - 1);
  while (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

struct Entry {
  bool admitted = false;
  int bucket = -1;
  double bytes = 0;
  int32_t rate = 0;
};

inline Entry Examine(const std::string& line) {
  Entry entry;
  const int32_t rate = ParseInteger(DropWord(DropWord(line))).value;
  if (rate <= 100 || rate > 4000) return entry;
  if (line.empty() || BucketOfCode(line[0]) < 0) return entry;
  const std::string fields = DropWord(line);
  const size_t blank = fields.find(' ');
  const std::string byte_text = blank == std::string::npos ? "" : fields.substr(0, blank);
  entry.admitted = true;
  entry.bucket = BucketOfCode(line[0]);
  entry.bytes = ParseReal(byte_text).value;
  entry.rate = rate;
  return entry;
}

struct Line {
  std::string text;          // at most 80 characters
  bool ended_by_cr = false;  // its line end was a carriage return
};

// The reader's loop over the whole log: read a line, repeat until nothing is
// left before the end or the first Ctrl-Z. At least one line is read.
inline std::vector<Line> SplitLines(std::string_view log) {
  const std::string_view text = log.substr(0, log.find('\x1a'));
  std::vector<Line> lines;
  size_t at = 0;
  do {
    const size_t start = at;
    while (at < text.size() && text[at] != '\r' && at - start < kLineCapacity) ++at;
    Line line;
    line.text = std::string(text.substr(start, at - start));
    while (at < text.size() && text[at] != '\r') ++at;
    if (at < text.size()) {
      line.ended_by_cr = true;
      ++at;
      if (at < text.size() && text[at] == '\n') ++at;
    }
    lines.push_back(line);
  } while (at < text.size());
  return lines;
}

struct Bucket {
  int64_t transfers = 0;
  double bytes = 0;  // the sum; the megabyte figure after Finish
  int32_t top = 0;
  int32_t low = 0;
  int64_t rates = 0;  // the sum; the average after Finish
};

struct Tallies {
  std::array<Bucket, 6> buckets{};
  uint64_t lines = 0;
  // A byte sum left the range of a real at line `lines`; reading stopped.
  bool overflowed = false;
};

// Adds one entry; false when its bucket's byte sum leaves the real range.
inline bool Add(Tallies* tallies, const Entry& entry) {
  Bucket& b = tallies->buckets[static_cast<size_t>(entry.bucket)];
  b.transfers += 1;
  b.bytes += entry.bytes;
  if (entry.rate > b.top) b.top = entry.rate;
  if (b.transfers == 1) b.low = entry.rate;
  if (entry.rate < b.low) b.low = entry.rate;
  b.rates += entry.rate;
  return b.bytes >= -kLargestReal && b.bytes <= kLargestReal;
}

// Tallies every line, or only those ended by a carriage return.
inline Tallies TallyLog(std::string_view log, bool only_ended_lines = false) {
  Tallies tallies;
  for (const Line& line : SplitLines(log)) {
    if (only_ended_lines && !line.ended_by_cr) break;
    ++tallies.lines;
    const Entry entry = Examine(line.text);
    if (entry.admitted && !Add(&tallies, entry)) {
      tallies.overflowed = true;
      break;
    }
  }
  return tallies;
}

inline constexpr double kMegabyteFactor = 576460752303.0 / 576460752303423488.0;  // * 2^-59

// Averages rounded half up from the integer sums, megabytes when above 0.
inline void Finish(Tallies* tallies) {
  for (Bucket& b : tallies->buckets) {
    if (b.transfers > 0) b.rates = (2 * b.rates + b.transfers) / (2 * b.transfers);
    if (b.bytes > 0) b.bytes *= kMegabyteFactor;
  }
}

}  // namespace moltar::reference

#endif  // MOLTAR_FUZZ_REFERENCE_LOG_H_
