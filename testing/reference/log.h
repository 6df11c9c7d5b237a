// The reference transfer-log rules: the whole log as one text, split into
// lines, each line examined and tallied, and the tallies finished into the
// report's figures (see docs/log_format.md).
//
// Guarantees: follows the rules one step after another, on whole strings,
// with no blocks, no carry between them and no fast paths; nothing here
// shares code with src/. A unit test may use SplitLines and ExamineLine to
// get the lines of a log and what each yields.
#ifndef MOLTAR_TESTING_REFERENCE_LOG_H_
#define MOLTAR_TESTING_REFERENCE_LOG_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moltar::reference {

inline constexpr size_t kLineCapacity = 80;

// The six buckets, numbered family * 2 + direction: families Z-modem,
// X,Y-modem(G), HS Link; directions upload, download.
inline constexpr size_t kBucketCount = 6;

// The bucket a protocol code selects, or nothing for any other character.
std::optional<size_t> BucketOfCode(char code);

struct Line {
  std::string text;          // at most kLineCapacity characters
  bool ended_by_cr = false;  // a carriage return ended it
};

// The lines the log reader takes, in order: up to the first Ctrl-Z, each
// ended by a carriage return (with a line feed right after it), cut at 80
// characters. At least one line; none after the last line end.
std::vector<Line> SplitLines(std::string_view log);

// The text without its leading word and the blanks after it; a text that
// begins with a blank loses only its leading blanks.
std::string DropWord(std::string text);

// What an admitted line yields.
struct Entry {
  size_t bucket = 0;
  double bytes = 0;
  int32_t rate = 0;
};

// The entry of a line, or nothing when it does not count.
std::optional<Entry> ExamineLine(const std::string& line);

// A bucket while the log is read.
struct Bucket {
  int64_t count = 0;
  double byte_sum = 0;
  int32_t top = 0;  // 0 while the bucket is empty
  int32_t low = 0;
  int64_t rate_sum = 0;
};

struct Tallies {
  std::array<Bucket, kBucketCount> buckets{};
  uint64_t lines = 0;  // lines read
  // A byte sum passed the largest real at the last line read; the reading
  // stopped there (the run ends with error 205).
  bool overflowed = false;
};

// Reads every line of the log, or only those a carriage return ended, and
// tallies the admitted ones until a byte sum overflows.
Tallies TallyLog(std::string_view log, bool only_ended_lines = false);

// A bucket as the report shows it.
struct Figures {
  int64_t transfers = 0;
  std::string megabytes;  // the text, one decimal
  int32_t top = 0;
  int32_t low = 0;
  int64_t average = 0;  // the rate sum over the count, halves up; 0 when empty
};

std::array<Figures, kBucketCount> FinishTallies(const Tallies& tallies);

}  // namespace moltar::reference

#endif  // MOLTAR_TESTING_REFERENCE_LOG_H_
