// The reference transfer-log rules (see log.h and docs/log_format.md).
#include "reference/log.h"

#include <cmath>

#include "reference/numbers.h"

namespace moltar::reference {

std::optional<size_t> BucketOfCode(char code) {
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
      return std::nullopt;
  }
}

// The loop tests its condition last, so an empty log still yields one empty line, while "a\r"
// yields one line and no empty one after it.
std::vector<Line> SplitLines(std::string_view log) {
  const std::string_view text = log.substr(0, log.find('\x1a'));
  std::vector<Line> lines;
  size_t at = 0;
  do {
    // Take characters up to the carriage return, at most 80 of them.
    const size_t start = at;
    while (at < text.size() && text[at] != '\r' && at - start < kLineCapacity) ++at;
    Line line;
    line.text = std::string(text.substr(start, at - start));
    // Skip the rest of the line and its end.
    while (at < text.size() && text[at] != '\r') ++at;
    if (at < text.size()) {
      line.ended_by_cr = true;
      ++at;
      // Only a line feed directly after the carriage return is skipped; one elsewhere is an
      // ordinary character of its line.
      if (at < text.size() && text[at] == '\n') ++at;
    }
    lines.push_back(line);
  } while (at < text.size());
  return lines;
}

// A text without a blank comes back whole, which ExamineLine relies on for short lines.
std::string DropWord(std::string text) {
  const size_t blank = text.find(' ');
  if (blank != std::string::npos && blank >= 1) text.erase(0, blank);
  while (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

std::optional<Entry> ExamineLine(const std::string& line) {
  // A failed reading gives 0, which the range check turns away. The number must run to the end of
  // the line, so even a trailing blank rejects it.
  const int32_t rate = ParseInteger(DropWord(DropWord(line))).value;
  if (rate <= 100 || rate > 4000) return std::nullopt;
  if (line.empty()) return std::nullopt;
  const std::optional<size_t> bucket = BucketOfCode(line[0]);
  if (!bucket) return std::nullopt;
  const std::string fields = DropWord(line);
  const size_t blank = fields.find(' ');
  // "Z 250" has no blank left after its code: 250 is the rate, and the empty byte text reads as 0
  // bytes.
  const std::string byte_text = blank == std::string::npos ? "" : fields.substr(0, blank);
  return Entry{*bucket, ParseReal(byte_text).value, rate};
}

Tallies TallyLog(std::string_view log, bool only_ended_lines) {
  Tallies tallies;
  for (const Line& line : SplitLines(log)) {
    // Only the last line can lack its carriage return, so stopping here loses no later line.
    if (only_ended_lines && !line.ended_by_cr) break;
    ++tallies.lines;
    const std::optional<Entry> entry = ExamineLine(line.text);
    if (!entry) continue;
    Bucket& b = tallies.buckets[entry->bucket];
    b.count += 1;
    b.byte_sum += entry->bytes;
    // A sum below the smallest real is 0, as a reading below it is.
    if (std::fabs(b.byte_sum) < kSmallestReal) b.byte_sum = 0;
    if (entry->rate > b.top) b.top = entry->rate;
    // The first entry must set the low, since no admitted rate is below the initial 0.
    if (b.count == 1) b.low = entry->rate;
    if (entry->rate < b.low) b.low = entry->rate;
    b.rate_sum += entry->rate;
    // The line that overflows is already in the count, the rates and the sum when reading stops.
    if (!(b.byte_sum >= -kLargestReal && b.byte_sum <= kLargestReal)) {
      tallies.overflowed = true;
      break;
    }
  }
  return tallies;
}

std::array<Figures, kBucketCount> FinishTallies(const Tallies& tallies) {
  std::array<Figures, kBucketCount> figures;
  for (size_t i = 0; i < kBucketCount; ++i) {
    const Bucket& b = tallies.buckets[i];
    Figures& f = figures[i];
    f.transfers = b.count;
    f.megabytes = MegabyteText(b.byte_sum);
    f.top = b.top;
    f.low = b.low;
    // Adding half the divisor rounds halves up in whole numbers: rates 250 and 251 give (1002 + 2)
    // / 4 = 251. An empty bucket keeps 0 and is never divided by.
    if (b.count > 0) f.average = (2 * b.rate_sum + b.count) / (2 * b.count);
  }
  return figures;
}

}  // namespace moltar::reference
