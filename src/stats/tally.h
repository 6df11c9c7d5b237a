// Protocol tallies: the six buckets of a run's statistics.
//
// Stats does no I/O. The run driver owns the one TallySet of a run; the log
// reader adds admitted transfers to it, and FinishTallies turns it into the
// figures the report shows. Counts and rate sums are 64-bit, so no log is
// long enough to overflow them, and the averages stay exact for any log.
// Byte sums are reals, added in the order of the log.
//
// A TallyAccumulator holds transfers of whole byte counts that the log reader
// gathered with integer additions and no branch; flushed into a bucket whose
// byte sum is a small whole number, it leaves the bucket exactly as adding
// the same transfers one by one would.
#ifndef MOLTAR_STATS_TALLY_H_
#define MOLTAR_STATS_TALLY_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/number.h"

namespace moltar {

enum class ProtocolFamily { kZModem = 0, kXYModem = 1, kHSLink = 2 };
enum class TransferDirection { kUpload = 0, kDownload = 1 };

inline constexpr int kFamilyCount = 3;
inline constexpr int kDirectionCount = 2;
inline constexpr size_t kBucketCount = kFamilyCount * kDirectionCount;

// An admitted log line: its bucket, its byte count and its rate (101..4000).
struct TransferEntry {
  ProtocolFamily family = ProtocolFamily::kZModem;
  TransferDirection direction = TransferDirection::kUpload;
  double bytes = 0;
  int32_t rate = 0;
};

// One bucket while the log is read.
struct ProtocolTally {
  int64_t transfers = 0;
  double byte_sum = 0;
  int32_t top_rate = 0;  // 0 while the bucket is empty
  int32_t low_rate = 0;  // 0 while the bucket is empty
  int64_t rate_sum = 0;
};

struct TallySet {
  std::array<ProtocolTally, kBucketCount> buckets{};
};

// What the report shows of a bucket.
struct BucketFigures {
  int64_t transfers = 0;
  // The byte sum in megabytes when it is above 0; otherwise the byte sum.
  double megabytes = 0;
  int32_t top_cps = 0;
  int32_t low_cps = 0;
  // The rate sum over the transfers, rounded half up; 0 without transfers.
  int64_t average_cps = 0;
};

struct TallyFigures {
  std::array<BucketFigures, kBucketCount> buckets{};
};

// The real nearest to one millionth at 40 bits: 576460752303 * 2^-59.
inline constexpr double kMegabyteFactor = 0x1.0c6f7a0b5ep-20;

// The index into the buckets of a family and a direction; both must be
// enumerators of their type.
constexpr size_t BucketIndex(ProtocolFamily family, TransferDirection direction) {
  return static_cast<size_t>(family) * static_cast<size_t>(kDirectionCount) +
         static_cast<size_t>(direction);
}

inline ProtocolTally& Bucket(TallySet& set, ProtocolFamily family, TransferDirection direction) {
  return set.buckets[BucketIndex(family, direction)];
}
inline const ProtocolTally& Bucket(const TallySet& set, ProtocolFamily family,
                                   TransferDirection direction) {
  return set.buckets[BucketIndex(family, direction)];
}
inline const BucketFigures& Bucket(const TallyFigures& figures, ProtocolFamily family,
                                   TransferDirection direction) {
  return figures.buckets[BucketIndex(family, direction)];
}

// Adds one admitted transfer to its bucket. Top and low change only on a
// strictly higher or lower rate, and the first entry of a bucket sets its
// low rate. A byte sum below the smallest real in magnitude is 0, as a
// reading below it is (two counts of opposite signs nearly cancelling), so
// such a sum shows as "0.0", not "-0.0". Returns false when the byte sum leaves the range
// of a real (the run then stops with error 205); the bucket is updated all
// the same. Only a count with a fraction can make such a small sum: a sum
// plus a whole count of at least 1 is 0 or at least 2^-53 in magnitude, so
// the scanner's adds of whole counts need no such check.
inline bool TallyTransfer(TallySet* set, const TransferEntry& entry) {
  ProtocolTally& bucket = Bucket(*set, entry.family, entry.direction);
  bucket.transfers += 1;
  bucket.byte_sum += entry.bytes;
  if (bucket.byte_sum < kSmallestReal && bucket.byte_sum > -kSmallestReal) bucket.byte_sum = 0;
  if (entry.rate > bucket.top_rate) bucket.top_rate = entry.rate;
  if (bucket.transfers == 1) bucket.low_rate = entry.rate;
  if (entry.rate < bucket.low_rate) bucket.low_rate = entry.rate;
  bucket.rate_sum += entry.rate;
  // Written so that a sum that is not a number fails too.
  return bucket.byte_sum <= kLargestReal && bucket.byte_sum >= -kLargestReal;
}

// The largest whole byte count a TallyAccumulator takes, and the largest
// byte sum a bucket may have for an accumulator to be flushed into it: while
// every partial sum stays within 2^53, whole numbers add exactly in reals,
// in any order.
inline constexpr int64_t kLargestAccumulatedBytes = int64_t{1} << 40;
inline constexpr double kLargestAccumulatingSum = 0x1p52;

// Transfers gathered for one bucket, each of a whole byte count of at most
// kLargestAccumulatedBytes in magnitude. The whole byte sum must stay within
// 2^52 - kLargestAccumulatingSum leaves that much room - so a caller flushes
// it before 4096 such counts have been added to it. An accumulator with
// transfers but no rates known yet keeps top 0 and low INT32_MAX, which
// flushing leaves to later transfers to set.
struct TallyAccumulator {
  int64_t transfers = 0;
  int64_t whole_byte_sum = 0;
  int64_t rate_sum = 0;
  int32_t top_rate = 0;
  int32_t low_rate = INT32_MAX;
};

// True when the bucket's byte sum is a whole number of magnitude at most
// kLargestAccumulatingSum, so that an accumulator can be flushed into it
// exactly.
inline bool AccumulatesExactly(const ProtocolTally& bucket) {
  const double sum = bucket.byte_sum;
  return sum >= -kLargestAccumulatingSum && sum <= kLargestAccumulatingSum &&
         sum == static_cast<double>(static_cast<int64_t>(sum));
}

// Adds the accumulated transfers to the bucket and empties the accumulator.
// The byte sum is exact when AccumulatesExactly(*bucket) held from the
// accumulator's first transfer on.
void FlushAccumulator(TallyAccumulator* accumulated, ProtocolTally* bucket);

// Whether adding `part` - a stretch of the log tallied on its own, from
// empty tallies - to `bucket` by MergeTally leaves it exactly as adding the
// stretch's transfers one by one would. `steady` says that every byte count
// of the stretch was a whole number from 0 to kLargestAccumulatedBytes: its partial
// sums then rise from 0 to part.byte_sum, each exact, so the bucket's
// partial sums lie between its sum now and that sum plus part's, and when
// both ends are exact on the grid of the bucket's sum (its lowest bit, at
// most 1), so is every sum between. Counts, rate sums, top and low do not
// depend on the order.
bool MergesExactly(const ProtocolTally& bucket, const ProtocolTally& part, bool steady);

// Adds `part` to `bucket`: transfers, byte and rate sums, top and low.
void MergeTally(const ProtocolTally& part, ProtocolTally* bucket);

// The transfers of all six buckets: the log's lines that counted.
int64_t CountedTransfers(const TallySet& set);

// The figures of every bucket: averages rounded half up, byte sums above 0
// turned into megabytes.
TallyFigures FinishTallies(const TallySet& set);

}  // namespace moltar

#endif  // MOLTAR_STATS_TALLY_H_
