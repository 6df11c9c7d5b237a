// Protocol tallies: the six buckets of a run's statistics.
//
// Stats does no I/O. The run driver owns the one TallySet of a run; the log
// reader adds admitted transfers to it and the report only reads it after
// FinishTallies. Counts and rate sums are 64-bit, so no log is long enough to
// overflow them, and the averages stay exact for any log.
#ifndef MOLTAR_STATS_TALLY_H_
#define MOLTAR_STATS_TALLY_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/number.h"

namespace moltar {

enum class ProtocolFamily { ZModem = 0, XYModem = 1, HSLink = 2 };
enum class TransferDirection { Upload = 0, Download = 1 };

inline constexpr int kFamilyCount = 3;
inline constexpr int kDirectionCount = 2;

// An admitted log line: its bucket, its byte count and its rate (101..4000).
struct TransferEntry {
  ProtocolFamily family = ProtocolFamily::ZModem;
  TransferDirection direction = TransferDirection::Upload;
  double bytes = 0;
  int32_t rate = 0;
};

// One bucket. While the log is read AvgCps holds the sum of the rates and
// Megs the sum of the byte counts; FinishTallies turns them into the average
// rate and the megabyte figure in place.
struct ProtocolTally {
  int64_t Transfers = 0;
  double Megs = 0;
  int32_t TopCps = 0;
  int32_t LowCps = 0;
  int64_t AvgCps = 0;
};

struct TallySet {
  std::array<ProtocolTally, kFamilyCount * kDirectionCount> buckets{};
};

// The real nearest to one millionth at 40 bits: 576460752303 * 2^-59.
inline constexpr double kMegabyteFactor = 0x1.0c6f7a0b5ep-20;

// The index into TallySet::buckets of a family and a direction; both must be
// enumerators of their type.
constexpr size_t BucketIndex(ProtocolFamily family, TransferDirection direction) {
  return static_cast<size_t>(family) * static_cast<size_t>(kDirectionCount) +
         static_cast<size_t>(direction);
}

// Inline, with TallyTransfer, because the log reader tallies every admitted
// line in its inner loop.
inline ProtocolTally& Bucket(TallySet& set, ProtocolFamily family, TransferDirection direction) {
  return set.buckets[BucketIndex(family, direction)];
}
inline const ProtocolTally& Bucket(const TallySet& set, ProtocolFamily family,
                                   TransferDirection direction) {
  return set.buckets[BucketIndex(family, direction)];
}

// Adds one transfer to `bucket`. Top and low change only on a strictly
// higher or lower rate, and the first entry of a bucket sets its low rate.
inline void AddTransfer(ProtocolTally* bucket, double bytes, int32_t rate) {
  bucket->Transfers += 1;
  bucket->Megs += bytes;
  if (rate > bucket->TopCps) bucket->TopCps = rate;
  if (bucket->Transfers == 1) bucket->LowCps = rate;
  if (rate < bucket->LowCps) bucket->LowCps = rate;
  bucket->AvgCps += rate;
}

// Sets every field of every bucket to 0.
void ResetTallies(TallySet* set);

// Adds one admitted transfer to its bucket. Returns false when the byte sum
// leaves the range of a real (the run then stops with error 205); the bucket
// is updated all the same.
inline bool TallyTransfer(TallySet* set, const TransferEntry& entry) {
  ProtocolTally& bucket = Bucket(*set, entry.family, entry.direction);
  AddTransfer(&bucket, entry.bytes, entry.rate);
  // Written so that a sum that is not a number fails too.
  return bucket.Megs <= kLargestReal && bucket.Megs >= -kLargestReal;
}

// Adds one admitted transfer to `bucket` exactly as TallyTransfer does, for
// a byte count that is a whole number from 0 to 2^40. Such a count can never
// take a byte sum that lies within the range of a real out of it, so there is
// nothing to report: at or above 2^126 the doubles are 2^74 apart, so adding
// at most 2^40 rounds back to the same sum; below 2^126 the rounded result is
// at most 2^126; and a negative sum only moves towards 0, ending at most
// 2^40 above it.
inline void TallyWholeTransfer(ProtocolTally* bucket, uint64_t bytes, int32_t rate) {
  AddTransfer(bucket, static_cast<double>(static_cast<int64_t>(bytes)), rate);
}

// Turns the sums into the figures the report shows; call it once.
void FinishTallies(TallySet* set);

}  // namespace moltar

#endif  // MOLTAR_STATS_TALLY_H_
