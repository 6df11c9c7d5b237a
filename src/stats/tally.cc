// Protocol tallies.
//
// The per-entry updates live inline in the header; what is left here runs
// once per run or once per run of transfers. The average is taken from the
// 64-bit sum and count with integers only: (2 * sum + count) / (2 * count) is
// the quotient rounded to the nearest integer with halves going up, exact
// for every count, where a quotient of reals would lose digits on very long
// logs. Rates are 101..4000, so the sum is never negative and 2 * sum stays
// far inside 64 bits.
#include "stats/tally.h"

#include <algorithm>

namespace moltar {

void FoldRun(TallyRun* run, ProtocolTally* bucket) {
  if (run->transfers == 0) return;
  bucket->low_rate =
      bucket->transfers == 0 ? run->low_rate : std::min(bucket->low_rate, run->low_rate);
  bucket->top_rate = std::max(bucket->top_rate, run->top_rate);
  bucket->transfers += run->transfers;
  bucket->rate_sum += run->rate_sum;
  bucket->byte_sum += static_cast<double>(run->whole_byte_sum);
  *run = TallyRun{};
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
