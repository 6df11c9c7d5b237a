/*
 * Runs small lists of transfers through TallyTransfer and checks what comes out, either as raw
 * bucket fields or as the figures FinishTallies makes of them. Two tests build the same bucket
 * along two paths, one transfer at a time and through FlushAccumulator or MergeTally, and compare
 * the fields with exact equality, since those shortcuts promise identical sums. The megabyte tests
 * go one step further and format the figure with FormatFixed, because the scaling factor and the
 * rounding only show their combined effect in the printed decimal. Sets are built afresh for each
 * case, so no state passes between cases.
 */
#include "stats/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/random.h"
#include "text/number.h"

namespace moltar {
namespace {

// An entry without its bucket, which the test that uses it picks.
struct Sent {
  double bytes;
  int32_t rate;
};

// Tallies the entries into the Z-modem upload bucket and finishes the set.
BucketFigures Finished(const std::vector<Sent>& entries) {
  TallySet set;
  for (const Sent& sent : entries) {
    // The sum must stay within the range of a real here. A failure is recorded but does not stop
    // the loop, so the figures are still checked afterwards.
    EXPECT_TRUE(TallyTransfer(
        &set, {ProtocolFamily::kZModem, TransferDirection::kUpload, sent.bytes, sent.rate}));
  }
  // Bucket returns a reference into the temporary that FinishTallies made; returning by value
  // copies the figures before that temporary is destroyed.
  return Bucket(FinishTallies(set), ProtocolFamily::kZModem, TransferDirection::kUpload);
}

TEST(Tally, FiguresOfABucket) {
  struct Case {
    const char* name;
    std::vector<Sent> entries;
    int64_t transfers;
    int32_t top;
    int32_t low;
    // Rounded half up in integers: rates 1000 and 1001 give (2 * 2001 + 2) / 4 = 1001, while 1000,
    // 1000 and 1001 give (2 * 3001 + 3) / 6 = 6005 / 6, cut to 1000.
    int64_t average;
    double megs;  // to the 40-bit precision the figures are given in
    const char* megs_text;
  } cases[] = {
      {"no entries", {}, 0, 0, 0, 0, 0, "0.0"},
      {"one entry", {{123456, 1532}}, 1, 1532, 1532, 1532, 0.12345599999992, "0.1"},
      {"repeated low and top",
       {{0, 2000}, {0, 1500}, {0, 3000}, {0, 1500}},
       4,
       3000,
       1500,
       2000,
       0,
       "0.0"},
      {"a falling first rate", {{0, 3000}, {0, 3000}, {0, 2999}}, 3, 3000, 2999, 3000, 0, "0.0"},
      {"half rounds up", {{0, 1000}, {0, 1001}}, 2, 1001, 1000, 1001, 0, "0.0"},
      {"a third rounds down", {{0, 1000}, {0, 1000}, {0, 1001}}, 3, 1001, 1000, 1000, 0, "0.0"},
      {"two thirds round up", {{0, 1000}, {0, 1001}, {0, 1001}}, 3, 1001, 1000, 1001, 0, "0.0"},
      {"lowest rate", {{0, 101}}, 1, 101, 101, 101, 0, "0.0"},
      {"highest rate", {{0, 4000}}, 1, 4000, 4000, 4000, 0, "0.0"},
      {"unreadable byte counts", {{0, 2000}, {0, 2400}}, 2, 2400, 2000, 2200, 0, "0.0"},
      {"negative byte sum stays unconverted",
       {{-700, 200}, {200, 200}},
       2,
       200,
       200,
       200,
       -500,
       "-500.0"},
      // -3E-39 and 2.95E-39 are reals; their sum, about -5E-41, is not.
      {"a sum below the smallest real is zero",
       {{-0x1.05563c4ffe223p-128, 1532}, {0x1.00fb32c6204c4p-128, 1532}},
       2,
       1532,
       1532,
       1532,
       0,
       "0.0"},
      {"one million bytes", {{1000000, 500}}, 1, 500, 500, 500, 0.99999999999909, "1.0"},
      {"two and a half million bytes",
       {{2000000, 500}, {500000, 500}},
       2,
       500,
       500,
       500,
       2.4999999999964,
       "2.5"},
  };
  for (const Case& c : cases) {
    const BucketFigures t = Finished(c.entries);
    EXPECT_EQ(c.transfers, t.transfers) << c.name;
    EXPECT_EQ(c.top, t.top_cps) << c.name;
    EXPECT_EQ(c.low, t.low_cps) << c.name;
    EXPECT_EQ(c.average, t.average_cps) << c.name;
    // The factor falls short of one millionth by about 7 parts in 10^13, so 2500000 bytes come out
    // about 1.8e-12 below 2.5; the tolerance covers that and the limited digits of the literals. A
    // sum of 0 or below is not scaled at all, which is why -500 is expected as it stands.
    EXPECT_NEAR(c.megs, t.megabytes, 4e-12) << c.name;
    EXPECT_EQ(c.megs_text, FormatFixed(t.megabytes, 1)) << c.name;
  }
}

// These byte counts would be exact ties at one decimal. The factor puts 150000 bytes at about
// 0.14999999999989, so the first digit dropped is a 4 and the text is "0.1", not "0.2".
TEST(Tally, MegabytesLieJustBelowTheExactDecimalFigure) {
  struct Case {
    double bytes;
    double half;
    const char* text;
  } cases[] = {
      {50000, 0.05, "0.0"},
      {150000, 0.15, "0.1"},
      {1050000, 1.05, "1.0"},
  };
  for (const Case& c : cases) {
    const BucketFigures t = Finished({{c.bytes, 1000}});
    EXPECT_LT(t.megabytes, c.half) << c.bytes;
    // Keeps the shortfall tiny as well as present: the largest case, 1.05, lies only about 7.7e-13
    // below its tie.
    EXPECT_GT(t.megabytes, c.half - 1e-12) << c.bytes;
    EXPECT_EQ(c.text, FormatFixed(t.megabytes, 1)) << c.bytes;
  }
}

TEST(Tally, EachEntryFeedsOnlyItsOwnBucket) {
  const ProtocolFamily families[] = {ProtocolFamily::kZModem, ProtocolFamily::kXYModem,
                                     ProtocolFamily::kHSLink};
  const TransferDirection directions[] = {TransferDirection::kUpload, TransferDirection::kDownload};
  TallySet set;
  // Bucket number n (0..5) gets n + 1 entries of 1000 * (n + 1) bytes at 200 + n CPS.
  int n = 0;
  // Family outside and direction inside is the order of BucketIndex, family * 2 + direction, so n
  // is also the bucket's index.
  for (ProtocolFamily family : families) {
    for (TransferDirection direction : directions) {
      for (int i = 0; i <= n; ++i) {
        // Count, byte size and rate all depend on n, so an entry landing in the wrong bucket
        // upsets the totals of two buckets.
        EXPECT_TRUE(TallyTransfer(&set, {family, direction, 1000.0 * (n + 1), 200 + n}));
      }
      ++n;
    }
  }
  // The second pass must walk the buckets in the same order as the first for n to name the same
  // bucket again.
  n = 0;
  for (ProtocolFamily family : families) {
    for (TransferDirection direction : directions) {
      const ProtocolTally& t = Bucket(set, family, direction);
      EXPECT_EQ(n + 1, t.transfers) << "bucket " << n;
      // n + 1 entries of 1000 * (n + 1) bytes: bucket 2 holds 3 entries of 3000, which is 9000.
      EXPECT_EQ(1000.0 * (n + 1) * (n + 1), t.byte_sum) << "bucket " << n;
      EXPECT_EQ(200 + n, t.top_rate) << "bucket " << n;
      EXPECT_EQ(200 + n, t.low_rate) << "bucket " << n;
      EXPECT_EQ((200 + n) * (n + 1), t.rate_sum) << "bucket " << n;
      ++n;
    }
  }
}

TEST(Tally, AveragesStayExactBeyondThirtyTwoBits) {
  // Three thousand million entries whose rates sum to 1000.5 per entry, and
  // one less: sums and counts that overflow 32 bits and lose digits as reals.
  struct Case {
    // The first sum gives (2 * sum + count) / (2 * count) = 6006000000000 / 6000000000 = 1001
    // exactly. One less takes 2 off the numerator, and the division cuts to 1000.
    int64_t sum;
    int64_t average;
  } cases[] = {
      {3000000000LL * 1000 + 1500000000LL, 1001},
      {3000000000LL * 1000 + 1500000000LL - 1, 1000},
  };
  for (const Case& c : cases) {
    TallySet set;
    ProtocolTally& t = Bucket(set, ProtocolFamily::kHSLink, TransferDirection::kDownload);
    // The fields are set directly, as adding three thousand million entries would take far too
    // long; the average depends on these two alone.
    t.transfers = 3000000000LL;
    t.rate_sum = c.sum;
    EXPECT_EQ(c.average,
              Bucket(FinishTallies(set), ProtocolFamily::kHSLink, TransferDirection::kDownload)
                  .average_cps)
        << c.sum;
  }
}

TEST(Tally, AByteSumBeyondTheLargestRealIsReported) {
  struct Case {
    double first;
    double second;
    // The expected result of the second add; the first one must succeed in every case.
    bool fits;
  } cases[] = {
      {kLargestReal, 0, true},
      {kLargestReal, -kLargestReal, true},
      {kLargestReal, kLargestReal, false},
      {-kLargestReal, -kLargestReal, false},
  };
  for (const Case& c : cases) {
    TallySet set;
    const TransferEntry first{ProtocolFamily::kXYModem, TransferDirection::kDownload, c.first, 900};
    const TransferEntry second{ProtocolFamily::kXYModem, TransferDirection::kDownload, c.second,
                               800};
    // The limit itself is still in range, so a first entry of exactly plus or minus kLargestReal
    // is accepted.
    EXPECT_TRUE(TallyTransfer(&set, first)) << c.first << " + " << c.second;
    // Twice the largest real is still a finite double, so it is the comparison with kLargestReal
    // that refuses it, not an overflow to infinity.
    EXPECT_EQ(c.fits, TallyTransfer(&set, second)) << c.first << " + " << c.second;
    // The bucket takes the entry all the same.
    const ProtocolTally& t = Bucket(set, ProtocolFamily::kXYModem, TransferDirection::kDownload);
    EXPECT_EQ(2, t.transfers);
    EXPECT_EQ(800, t.low_rate);
    EXPECT_EQ(1700, t.rate_sum);
  }
}

// Whole byte counts accumulated and flushed into a bucket leave it as adding the
// same transfers one by one: into an empty bucket, onto a low rate that
// only the bucket has, onto a negative sum and onto the largest sum an
// accumulator may be flushed into, with counts up to the largest it takes.
TEST(Tally, AFlushedAccumulatorEqualsTheTransfersAddedOneByOne) {
  struct Case {
    const char* name;
    std::vector<Sent> before;
    std::vector<Sent> accumulated;
  } cases[] = {
      {"empty bucket", {}, {{123456, 2000}, {7, 3500}, {0, 1500}}},
      {"nothing accumulated", {{100, 700}}, {}},
      {"lower rate before", {{100, 150}}, {{5, 2000}, {9, 300}}},
      {"negative sum", {{-500, 2000}}, {{7, 2000}, {1, 4000}}},
      {"largest base", {{kLargestAccumulatingSum, 2000}}, {{1099511627776.0, 101}, {1, 102}}},
      {"largest negative base", {{-kLargestAccumulatingSum, 2000}}, {{1099511627776.0, 101}}},
  };
  for (const Case& c : cases) {
    TallySet one_by_one;
    TallySet flushed;
    // Starts with low INT32_MAX, so the first rate gathered below becomes the low without a
    // special case.
    TallyAccumulator accumulator;
    for (const Sent& sent : c.before) {
      // Both sets take the earlier entries the same way, so a later difference can only come from
      // the flush.
      for (TallySet* set : {&one_by_one, &flushed}) {
        TallyTransfer(set,
                      {ProtocolFamily::kHSLink, TransferDirection::kUpload, sent.bytes, sent.rate});
      }
    }
    ProtocolTally& bucket = Bucket(flushed, ProtocolFamily::kHSLink, TransferDirection::kUpload);
    // Has to hold before the first transfer is gathered; the flushed byte sum is promised to be
    // exact only then.
    EXPECT_TRUE(AccumulatesExactly(bucket)) << c.name;
    for (const Sent& sent : c.accumulated) {
      TallyTransfer(&one_by_one,
                    {ProtocolFamily::kHSLink, TransferDirection::kUpload, sent.bytes, sent.rate});
      accumulator.transfers += 1;
      // The conversion loses nothing, because the byte counts gathered in these cases are whole.
      accumulator.whole_byte_sum += static_cast<int64_t>(sent.bytes);
      accumulator.rate_sum += sent.rate;
      accumulator.top_rate = std::max(accumulator.top_rate, sent.rate);
      accumulator.low_rate = std::min(accumulator.low_rate, sent.rate);
    }
    // With an empty bucket the flush must take the accumulator's low as it is: the bucket's 0
    // means no rate yet, and a plain minimum would keep it. With nothing gathered it returns at
    // once and the bucket stays untouched.
    FlushAccumulator(&accumulator, &bucket);
    const ProtocolTally& e =
        Bucket(one_by_one, ProtocolFamily::kHSLink, TransferDirection::kUpload);
    EXPECT_EQ(e.transfers, bucket.transfers) << c.name;
    // Exact equality is right even for the largest base: 2^52 + 2^40 + 1 is below 2^53, so neither
    // order of adding rounds.
    EXPECT_EQ(e.byte_sum, bucket.byte_sum) << c.name;
    EXPECT_EQ(e.top_rate, bucket.top_rate) << c.name;
    EXPECT_EQ(e.low_rate, bucket.low_rate) << c.name;
    EXPECT_EQ(e.rate_sum, bucket.rate_sum) << c.name;
    EXPECT_EQ(0, accumulator.transfers) << c.name;  // emptied for the next chunk
  }
}

// A stretch of the log tallied on its own and then merged in: MergesExactly
// says yes only where the merge equals adding the stretch's transfers one by
// one, and yes wherever the spacing of the sums leaves room.
TEST(Tally, AStretchMergesOnlyWhereItsSumsStayExact) {
  struct Case {
    const char* name;
    double before;
    std::vector<double> stretch;
    // What the caller claims about the stretch's byte counts, and below it the answer
    // MergesExactly must give.
    bool steady;
    bool exact;
  } cases[] = {
      {"empty bucket", 0, {5, 7, 1099511627776.0}, true, true},
      {"empty stretch", 1.1, {}, false, true},
      {"whole sum near 2^53", 0x1p53 - 8, {3, 4}, true, true},
      {"reaching 2^53", 0x1p53 - 8, {3, 5}, true, false},
      {"a half", 0.5, {1, 2}, true, true},
      {"a half near 2^52", 0x1p52 - 4.5, {3}, true, true},
      {"a half past 2^52", 0x1p52 - 0.5, {1, 1}, true, false},
      {"a tenth", 0.1, {1}, true, false},
      {"negative sum rising", -100, {40, 70}, true, true},
      {"negative count", 0, {5, -3}, false, false},
      {"beyond 2^53", 0x1p54, {2}, true, false},
  };
  for (const Case& c : cases) {
    TallySet one_by_one;
    TallySet merged;
    TallySet part;
    for (TallySet* set : {&one_by_one, &merged}) {
      // Rate 500 here against 300 in the stretch makes the merge keep the bucket's top and take
      // the part's low.
      TallyTransfer(set, {ProtocolFamily::kZModem, TransferDirection::kDownload, c.before, 500});
    }
    for (const double bytes : c.stretch) {
      // The part receives the stretch alone and starts empty, as MergesExactly requires.
      for (TallySet* set : {&one_by_one, &part}) {
        TallyTransfer(set, {ProtocolFamily::kZModem, TransferDirection::kDownload, bytes, 300});
      }
    }
    const auto bucket = [](TallySet& set) -> ProtocolTally& {
      return Bucket(set, ProtocolFamily::kZModem, TransferDirection::kDownload);
    };
    // Asked before the merge, which changes the sum the answer depends on. For 0.5 the grid is 0.5
    // and the limit 2^52, so 3.5 passes. For 0.1 the lowest set bit is 2^-55, which puts the limit
    // at 0.25, so 1.1 is refused.
    EXPECT_EQ(c.exact, MergesExactly(bucket(merged), bucket(part), c.steady)) << c.name;
    MergeTally(bucket(part), &bucket(merged));
    const ProtocolTally& e = bucket(one_by_one);
    const ProtocolTally& f = bucket(merged);
    // A refusal does not mean the sums differ: 2^53 - 8 plus 3 and 5 is exact and still refused.
    // So byte sums are compared only after a yes, while the integer fields below must agree in
    // every case.
    if (c.exact) {
      EXPECT_EQ(e.byte_sum, f.byte_sum) << c.name;
    }
    EXPECT_EQ(e.transfers, f.transfers) << c.name;
    EXPECT_EQ(e.top_rate, f.top_rate) << c.name;
    EXPECT_EQ(e.low_rate, f.low_rate) << c.name;
    EXPECT_EQ(e.rate_sum, f.rate_sum) << c.name;
  }
}

TEST(Tally, OnlyASmallWholeByteSumAccumulatesExactly) {
  const struct Case {
    double sum;
    bool takes;
  } cases[] = {
      {0, true},    {-500, true},   {0x1p52, true}, {-0x1p52, true},       {0x1p52 + 2, false},
      {1.5, false}, {-0.25, false}, {1e30, false},  {kLargestReal, false},
  };
  for (const Case& c : cases) {
    ProtocolTally bucket;
    bucket.byte_sum = c.sum;
    // 1.5 fails because it does not survive the trip through int64_t. 1e30 and kLargestReal must
    // be stopped by the range checks that come first, since converting a double that int64_t
    // cannot hold is undefined.
    EXPECT_EQ(c.takes, AccumulatesExactly(bucket)) << c.sum;
  }
}

TEST(Tally, ShowsByteSumsAsMegabytesWithOneDecimal) {
  struct Case {
    int64_t total;
    // 9999999 bytes are just under 10 megabytes, so rounding the 9s carries into a new leading
    // digit and gives "10.0".
    const char* text;
  } cases[] = {
      {0, "0.0"},
      {1, "0.0"},
      {49999, "0.0"},
      {50001, "0.1"},
      {99999, "0.1"},
      {1048576, "1.0"},
      {1234567, "1.2"},
      {9999999, "10.0"},
      {12345678, "12.3"},
      {123456789, "123.5"},
      {2147483647, "2147.5"},
      {2500000, "2.5"},
      // Odd multiples of 50,000 lie a little below their half: the lower text.
      {50000, "0.0"},
      {150000, "0.1"},
      {450000, "0.4"},
      {1050000, "1.0"},
      {2150000, "2.1"},
      {2250000, "2.2"},
      {4250000, "4.2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, FormatFixed(Finished({{static_cast<double>(c.total), 1000}}).megabytes, 1))
        << c.total;
  }
}

TEST(Tally, MegabyteFiguresAreTheExactQuotientRoundedToOneDecimal) {
  // Up to 2^40 bytes the factor's shortfall is worth about 0.8 of a byte at most, so a total one
  // byte above a tie still rounds up. Much larger totals would not keep that margin.
  constexpr int64_t kLimit = int64_t{1} << 40;
  test_support::Random random{20240601};
  for (int i = 0; i < 100000; ++i) {
    // Two draws of 20 bits: one draw gives less than 2^31.
    int64_t total =
        static_cast<int64_t>((uint64_t{random.Below(1u << 20)} << 20) | random.Below(1u << 20));
    if (i % 2 == 1) {  // close to a half, where a wrong rounding would show
      const int64_t offset = static_cast<int64_t>(random.Below(2001)) - 1000;
      // Moves the total to within 1000 bytes of a tie: 1234567 becomes 1250000 plus the offset.
      total = (total / 100000) * 100000 + 50000 + offset;
    }
    // The shift above can carry a total past the limit, and an even turn can draw 0. Exact ties
    // are left to the tables above.
    if (total <= 0 || total >= kLimit || total % 100000 == 50000) continue;
    // The expected text comes from integers alone: 1234567 holds 12 tenths with 34567 left over,
    // not above 50000, so it reads "1.2".
    const int64_t tenths = total / 100000 + (total % 100000 > 50000 ? 1 : 0);
    const std::string expected = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    // Stops at the first mismatch instead of reporting up to 100000 of them.
    ASSERT_EQ(expected, FormatFixed(Finished({{static_cast<double>(total), 1000}}).megabytes, 1))
        << total;
  }
}

}  // namespace
}  // namespace moltar
