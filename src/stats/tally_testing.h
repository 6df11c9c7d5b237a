// For the tests: two tally sets compared field by field, every difference
// named by its bucket.
#ifndef MOLTAR_STATS_TALLY_TESTING_H_
#define MOLTAR_STATS_TALLY_TESTING_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "stats/tally.h"

namespace moltar {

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

}  // namespace moltar

#endif  // MOLTAR_STATS_TALLY_TESTING_H_
