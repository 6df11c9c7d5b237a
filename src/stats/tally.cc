// Protocol tallies.
//
// The per-entry updates live inline in the header; what is left here runs
// once per run or once per flush of accumulated transfers. The average is
// taken from the 64-bit sum and count with integers only:
// (2 * sum + count) / (2 * count) is the quotient rounded to the nearest
// integer with halves going up, exact for every count, where a quotient of
// reals would lose digits on very long logs. Rates are 101..4000, so the
// sum is never negative and 2 * sum stays far inside 64 bits.
#include "stats/tally.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace moltar {

void FlushAccumulator(TallyAccumulator* accumulated, ProtocolTally* bucket) {
  if (accumulated->transfers == 0) return;
  bucket->low_rate = bucket->transfers == 0 ? accumulated->low_rate
                                            : std::min(bucket->low_rate, accumulated->low_rate);
  bucket->top_rate = std::max(bucket->top_rate, accumulated->top_rate);
  bucket->transfers += accumulated->transfers;
  bucket->rate_sum += accumulated->rate_sum;
  bucket->byte_sum += static_cast<double>(accumulated->whole_byte_sum);
  *accumulated = TallyAccumulator{};
}

bool MergesExactly(const ProtocolTally& bucket, const ProtocolTally& part, bool steady) {
  if (part.transfers == 0) return true;
  const double sum = bucket.byte_sum;
  const double added = part.byte_sum;
  if (!steady || !(added >= 0 && added <= 0x1p53) || !std::isfinite(sum)) return false;
  // The spacing of the sums that can be exact: the sum's lowest bit for a
  // sum with a fraction, 1 for a whole one (the counts are whole).
  double grid = 1;
  if (sum != std::trunc(sum)) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(sum), &exponent);
    const auto digits = static_cast<uint64_t>(std::ldexp(fraction, 53));
    grid = std::ldexp(1.0, exponent - 53 + std::countr_zero(digits));
  } else if (!(std::fabs(sum) <= 0x1p53)) {
    return false;
  }
  // A true sum at or beyond the limit rounds to at least the limit.
  return std::fabs(sum + added) < 0x1p53 * grid;
}

void MergeTally(const ProtocolTally& part, ProtocolTally* bucket) {
  if (part.transfers == 0) return;
  bucket->low_rate =
      bucket->transfers == 0 ? part.low_rate : std::min(bucket->low_rate, part.low_rate);
  bucket->top_rate = std::max(bucket->top_rate, part.top_rate);
  bucket->transfers += part.transfers;
  bucket->rate_sum += part.rate_sum;
  bucket->byte_sum += part.byte_sum;
}

int64_t CountedTransfers(const TallySet& set) {
  int64_t transfers = 0;
  for (const ProtocolTally& bucket : set.buckets) transfers += bucket.transfers;
  return transfers;
}

TallyFigures FinishTallies(const TallySet& set) {
  TallyFigures figures;
  for (size_t i = 0; i < set.buckets.size(); ++i) {
    const ProtocolTally& bucket = set.buckets[i];
    BucketFigures& shown = figures.buckets[i];
    shown.transfers = bucket.transfers;
    shown.top_cps = bucket.top_rate;
    shown.low_cps = bucket.low_rate;
    if (bucket.transfers > 0) {
      shown.average_cps = (2 * bucket.rate_sum + bucket.transfers) / (2 * bucket.transfers);
    }
    shown.megabytes = bucket.byte_sum > 0 ? bucket.byte_sum * kMegabyteFactor : bucket.byte_sum;
  }
  return figures;
}

}  // namespace moltar
