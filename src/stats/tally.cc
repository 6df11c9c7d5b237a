// Protocol tallies.
//
// The per-entry update lives inline in the header; what is left here runs
// once per run. The average is taken from the 64-bit sum and count with
// integers only: (2 * sum + count) / (2 * count) is the quotient rounded to
// the nearest integer with halves going up, exact for every count, where a
// quotient of reals would lose digits on very long logs. Rates are 101..4000,
// so the sum is never negative and 2 * sum stays far inside 64 bits.
#include "stats/tally.h"

namespace moltar {

void ResetTallies(TallySet* set) { set->buckets.fill(ProtocolTally{}); }

void FinishTallies(TallySet* set) {
  for (ProtocolTally& bucket : set->buckets) {
    if (bucket.Transfers > 0) {
      bucket.AvgCps = (2 * bucket.AvgCps + bucket.Transfers) / (2 * bucket.Transfers);
    }
  }
  for (ProtocolTally& bucket : set->buckets) {
    if (bucket.Megs > 0) bucket.Megs *= kMegabyteFactor;
  }
}

}  // namespace moltar
