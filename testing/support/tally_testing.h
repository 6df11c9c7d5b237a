// For the tests: tally sets compared field by field, with each other or with
// the reference's tallies of the same log, every difference named by its
// bucket.
#ifndef MOLTAR_TESTING_SUPPORT_TALLY_TESTING_H_
#define MOLTAR_TESTING_SUPPORT_TALLY_TESTING_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "reference/log.h"
#include "stats/tally.h"

namespace moltar::test_support {

inline void ExpectSameTallies(const TallySet& expected, const TallySet& actual,
                              const std::string& what) {
  for (size_t i = 0; i < expected.buckets.size(); ++i) {
    const ProtocolTally& e = expected.buckets[i];
    const ProtocolTally& a = actual.buckets[i];
    EXPECT_EQ(e.transfers, a.transfers) << what << ", bucket " << i;
    EXPECT_EQ(e.byte_sum, a.byte_sum) << what << ", bucket " << i;
    EXPECT_EQ(e.top_rate, a.top_rate) << what << ", bucket " << i;
    EXPECT_EQ(e.low_rate, a.low_rate) << what << ", bucket " << i;
    EXPECT_EQ(e.rate_sum, a.rate_sum) << what << ", bucket " << i;
  }
}

// The reference numbers its buckets as BucketIndex does.
static_assert(reference::kBucketCount == kBucketCount);
inline void ExpectTalliesOfTheReference(const reference::Tallies& expected, const TallySet& actual,
                                        const std::string& what) {
  TallySet expected_set;
  for (size_t i = 0; i < expected.buckets.size(); ++i) {
    const reference::Bucket& e = expected.buckets[i];
    expected_set.buckets[i] = {e.count, e.byte_sum, e.top, e.low, e.rate_sum};
  }
  ExpectSameTallies(expected_set, actual, what);
}

}  // namespace moltar::test_support

#endif  // MOLTAR_TESTING_SUPPORT_TALLY_TESTING_H_
