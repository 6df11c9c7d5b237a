// The block scanner's accumulators: what the lines of a scan add to the
// tallies, gathered per bucket in integers (whole byte counts, transfers and
// the rate sum, the rates seen) and flushed into the tallies after every
// chunk of kChunkBytes (through TallyAccumulator and FlushAccumulator,
// stats/tally.h), or added in order where a bucket's sum is not a small
// whole number.
//
// Guarantees: flushing gives the tallies adding the lines one by one in
// order would (the reasons are in docs/scanner_design.md, under
// Invariants); a line that does not count is added to the discard
// accumulator, without a branch, and never shows; nothing allocates.
// Included by line_scan.cc only.
#ifndef MOLTAR_INPUT_LINE_SCAN_ACCUMULATORS_H_
#define MOLTAR_INPUT_LINE_SCAN_ACCUMULATORS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/line_rules.h"
#include "stats/tally.h"

namespace moltar::line_scan {

// The accumulators are flushed after every chunk of kChunkBytes bytes of a
// block, which ends at most kChunkBytes lines.
inline constexpr size_t kChunkBytes = 4096;
// Partial sums below 2^53 (docs/scanner_design.md, Invariants): a chunk's
// kChunkBytes counts of at most kLargestAccumulatedBytes, added to a
// bucket's sum of at most kLargestAccumulatingSum, stay where every whole
// number is a real.
static_assert(kChunkBytes * static_cast<uint64_t>(kLargestAccumulatedBytes) +
                      static_cast<uint64_t>(kLargestAccumulatingSum) <=
                  uint64_t{1} << 53,
              "a flush adds whole numbers exactly");

// The accumulator where lines without a protocol code are tallied, and
// thrown away: every bit of a bucket's index set, so that the replay's
// select of it for a line not admitted is an or. kAccumulatorCount counts
// the buckets' accumulators, an unused one (kNoBucket) and this one.
inline constexpr size_t kDiscardAccumulator = 7;
inline constexpr size_t kAccumulatorCount = kDiscardAccumulator + 1;
static_assert(kNoBucket < kDiscardAccumulator &&
              (kNoBucket | kDiscardAccumulator) == kDiscardAccumulator);

// The accumulator a line's first character selects: its bucket's, or the
// discard accumulator for a character that is no protocol code.
inline constexpr std::array<uint8_t, 256> kAccumulatorOfCode = [] {
  std::array<uint8_t, 256> accumulators{};
  for (size_t c = 0; c < accumulators.size(); ++c) {
    accumulators[c] = kCodeBuckets[c] == kNoBucket ? kDiscardAccumulator : kCodeBuckets[c];
  }
  return accumulators;
}();

// Trick 5: what the lines of a scan have added to the tallies and not yet
// flushed into them: per bucket (and the discard accumulator) the transfers and the rate
// sum in one word, the whole byte sum, and which rates occurred. Adding a
// line is two additions to memory and one store.
struct Accumulators {
  // Transfers in the high 32 bits, the rate sum in the low 32: between two
  // flushes at most 4096 rates of at most 4000 are added, far below 2^32.
  static constexpr uint64_t kOneTransfer = uint64_t{1} << 32;
  static_assert(kChunkBytes * static_cast<uint64_t>(kHighestRate) < kOneTransfer,
                "a chunk's rate sum never carries into the transfers");
  // Rate r of accumulator b was added in this scan when rates_seen[b][r % 4096] is
  // set; a byte of its own, so that marking it is a store, not a
  // read-modify-write. The buckets' rates are at most kHighestRate.
  static constexpr size_t kRateSlots = 4096;
  static_assert(kHighestRate < kRateSlots);

  TallySet* tallies;
  std::array<uint64_t, kAccumulatorCount> transfers_and_rates{};
  std::array<int64_t, kAccumulatorCount> whole_byte_sums{};
  std::array<std::array<uint8_t, kRateSlots>, kAccumulatorCount> rates_seen{};
  // Bit b set: bucket b takes no accumulated counts (its byte sum is not a
  // small whole number), so its byte counts are added to it in order.
  uint32_t in_order = 0;
  // Bit b set: a byte count was added to bucket b in order, after flushing
  // its accumulator, since the last flush. Where b took accumulated counts,
  // its accumulator may hold lines that come after the one added, so its
  // sum may differ from the log's order.
  uint32_t added_in_order = 0;
  // Bit b set for every bucket b that took a byte count that was negative,
  // a fraction or beyond kLargestAccumulatedBytes in this scan
  // (LineScan::uneven_buckets). After an overflow it may also be set for a
  // bucket that took such a count only from a deferred line after the
  // overflowing one (the replay undoes the tallies, not these bits), which
  // does not matter: an overflowed block is never merged.
  uint32_t uneven = 0;

  // Forgets what the accumulators gathered since the last flush.
  void DropUnflushed() {
    transfers_and_rates = {};
    whole_byte_sums = {};
  }

  // Forgets everything gathered, the rates seen included, and takes the
  // buckets' way of adding anew.
  void Forget() {
    DropUnflushed();
    for (auto& seen : rates_seen) seen.fill(0);
    Flush();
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

  // Flushes the transfers, rate sums and byte sums into the tallies; top and
  // low rates wait for Finish.
  void Flush() {
    for (size_t b = 0; b < kBucketCount; ++b) FlushBucket(b);
    transfers_and_rates[kDiscardAccumulator] = 0;
    whole_byte_sums[kDiscardAccumulator] = 0;
    in_order = 0;
    added_in_order = 0;
    for (size_t b = 0; b < kBucketCount; ++b) {
      if (!AccumulatesExactly(tallies->buckets[b])) in_order |= 1u << b;
    }
  }

  void FlushBucket(size_t b) {
    TallyAccumulator accumulated;
    accumulated.transfers = static_cast<int64_t>(transfers_and_rates[b] >> 32);
    accumulated.rate_sum = static_cast<int64_t>(transfers_and_rates[b] & 0xFFFFFFFFu);
    accumulated.whole_byte_sum = whole_byte_sums[b];
    FlushAccumulator(&accumulated, &tallies->buckets[b]);
    transfers_and_rates[b] = 0;
    whole_byte_sums[b] = 0;
  }

  // Flushes everything, the top and low rates of the whole scan included.
  void Finish() {
    Flush();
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
[[gnu::noinline]] inline bool TallyEntry(const TransferEntry& entry, Accumulators* acc) {
  const size_t b = BucketIndex(entry.family, entry.direction);
  const double bytes = entry.bytes;
  const bool whole = bytes >= -static_cast<double>(kLargestAccumulatedBytes) &&
                     bytes <= static_cast<double>(kLargestAccumulatedBytes) &&
                     bytes == static_cast<double>(static_cast<int64_t>(bytes));
  if (!whole || bytes < 0) acc->uneven |= 1u << b;
  if ((acc->in_order >> b & 1) == 0 && whole) {
    acc->Add(b, static_cast<int64_t>(bytes), entry.rate);
    return true;
  }
  ProtocolTally& bucket = acc->tallies->buckets[b];
  acc->FlushBucket(b);
  acc->added_in_order |= 1u << b;
  if (!TallyTransfer(acc->tallies, entry)) return false;
  if (AccumulatesExactly(bucket)) {
    acc->in_order &= ~(1u << b);
  } else {
    acc->in_order |= 1u << b;
  }
  return true;
}

// The line [line, line + size), read by the line rules themselves
// (ExamineTransferLine) and tallied in order: a long line where its bucket
// adds in order or its chunk is replayed.
// Returns false when the byte sum left the range of a real.
[[gnu::noinline]] inline bool TallyByLineRules(const char* line, size_t size, Accumulators* acc) {
  const std::optional<TransferEntry> entry = ExamineTransferLine(std::string_view(line, size));
  return !entry || TallyEntry(*entry, acc);
}

// Adds the numbers read of a line to what the scan gathered for bucket `b`
// (kDiscardAccumulator for a line that is not admitted, which takes any
// rate and byte count).
inline void TallyNumbers(size_t b, int64_t bytes, int32_t rate, Accumulators* acc) {
  if (acc->in_order >> b & 1) [[unlikely]] {
    // Whole counts of at most 2^40 keep any byte sum within the range of a
    // real: at or above 2^126 adding one rounds back to the same sum.
    acc->tallies->buckets[b].byte_sum += static_cast<double>(bytes);
    acc->Add(b, 0, rate);
  } else {
    acc->Add(b, bytes, rate);
  }
}

}  // namespace moltar::line_scan

#endif  // MOLTAR_INPUT_LINE_SCAN_ACCUMULATORS_H_
