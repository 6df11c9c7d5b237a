#include "stats/tally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "text/number.h"

namespace moltar {
namespace {

struct Sent {
  double bytes;
  int32_t rate;
};

// Tallies the entries into the Z-modem upload bucket and finishes the set.
ProtocolTally Finished(const std::vector<Sent>& entries) {
  TallySet set;
  ResetTallies(&set);
  for (const Sent& sent : entries) {
    EXPECT_TRUE(TallyTransfer(
        &set, {ProtocolFamily::ZModem, TransferDirection::Upload, sent.bytes, sent.rate}));
  }
  FinishTallies(&set);
  return Bucket(set, ProtocolFamily::ZModem, TransferDirection::Upload);
}

TEST(Tally, FiguresOfABucket) {
  struct Case {
    const char* name;
    std::vector<Sent> entries;
    int64_t transfers;
    int32_t top;
    int32_t low;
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
    const ProtocolTally t = Finished(c.entries);
    EXPECT_EQ(c.transfers, t.Transfers) << c.name;
    EXPECT_EQ(c.top, t.TopCps) << c.name;
    EXPECT_EQ(c.low, t.LowCps) << c.name;
    EXPECT_EQ(c.average, t.AvgCps) << c.name;
    EXPECT_NEAR(c.megs, t.Megs, 4e-12) << c.name;
    EXPECT_EQ(c.megs_text, FormatFixed(t.Megs, 1)) << c.name;
  }
}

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
    const ProtocolTally t = Finished({{c.bytes, 1000}});
    EXPECT_LT(t.Megs, c.half) << c.bytes;
    EXPECT_GT(t.Megs, c.half - 1e-12) << c.bytes;
    EXPECT_EQ(c.text, FormatFixed(t.Megs, 1)) << c.bytes;
  }
}

TEST(Tally, EachEntryFeedsOnlyItsOwnBucket) {
  const ProtocolFamily families[] = {ProtocolFamily::ZModem, ProtocolFamily::XYModem,
                                     ProtocolFamily::HSLink};
  const TransferDirection directions[] = {TransferDirection::Upload, TransferDirection::Download};
  TallySet set;
  ResetTallies(&set);
  // Bucket number n (0..5) gets n + 1 entries of 1000 * (n + 1) bytes at 200 + n CPS.
  int n = 0;
  for (ProtocolFamily family : families) {
    for (TransferDirection direction : directions) {
      for (int i = 0; i <= n; ++i) {
        EXPECT_TRUE(TallyTransfer(&set, {family, direction, 1000.0 * (n + 1), 200 + n}));
      }
      ++n;
    }
  }
  n = 0;
  for (ProtocolFamily family : families) {
    for (TransferDirection direction : directions) {
      const ProtocolTally& t = Bucket(set, family, direction);
      EXPECT_EQ(n + 1, t.Transfers) << "bucket " << n;
      EXPECT_EQ(1000.0 * (n + 1) * (n + 1), t.Megs) << "bucket " << n;
      EXPECT_EQ(200 + n, t.TopCps) << "bucket " << n;
      EXPECT_EQ(200 + n, t.LowCps) << "bucket " << n;
      EXPECT_EQ((200 + n) * (n + 1), t.AvgCps) << "bucket " << n;
      ++n;
    }
  }
  ResetTallies(&set);
  for (const ProtocolTally& t : set.buckets) {
    EXPECT_EQ(0, t.Transfers);
    EXPECT_EQ(0, t.Megs);
    EXPECT_EQ(0, t.TopCps);
    EXPECT_EQ(0, t.LowCps);
    EXPECT_EQ(0, t.AvgCps);
  }
}

TEST(Tally, AveragesStayExactBeyondThirtyTwoBits) {
  // Three thousand million entries whose rates sum to 1000.5 per entry, and
  // one less: sums and counts that overflow 32 bits and lose digits as reals.
  struct Case {
    int64_t sum;
    int64_t average;
  } cases[] = {
      {3000000000LL * 1000 + 1500000000LL, 1001},
      {3000000000LL * 1000 + 1500000000LL - 1, 1000},
  };
  for (const Case& c : cases) {
    TallySet set;
    ProtocolTally& t = Bucket(set, ProtocolFamily::HSLink, TransferDirection::Download);
    t.Transfers = 3000000000LL;
    t.AvgCps = c.sum;
    FinishTallies(&set);
    EXPECT_EQ(c.average, t.AvgCps) << c.sum;
  }
}

TEST(Tally, AByteSumBeyondTheLargestRealIsReported) {
  struct Case {
    double first;
    double second;
    bool fits;
  } cases[] = {
      {kLargestReal, 0, true},
      {kLargestReal, -kLargestReal, true},
      {kLargestReal, kLargestReal, false},
      {-kLargestReal, -kLargestReal, false},
  };
  for (const Case& c : cases) {
    TallySet set;
    const TransferEntry first{ProtocolFamily::XYModem, TransferDirection::Download, c.first, 900};
    const TransferEntry second{ProtocolFamily::XYModem, TransferDirection::Download, c.second, 800};
    EXPECT_TRUE(TallyTransfer(&set, first)) << c.first << " + " << c.second;
    EXPECT_EQ(c.fits, TallyTransfer(&set, second)) << c.first << " + " << c.second;
    // The bucket takes the entry all the same.
    const ProtocolTally& t = Bucket(set, ProtocolFamily::XYModem, TransferDirection::Download);
    EXPECT_EQ(2, t.Transfers);
    EXPECT_EQ(800, t.LowCps);
    EXPECT_EQ(1700, t.AvgCps);
  }
}

// The whole-count entry of the log reader's fast path: the same figures as
// TallyTransfer, and a sum already at either end of the range of a real stays
// inside it after any whole count up to 2^40 (so it has nothing to report).
TEST(Tally, WholeByteCountsTallyAsTransfersAndNeverOverflow) {
  constexpr uint64_t kMostBytes = uint64_t{1} << 40;
  struct Case {
    double start;
    uint64_t bytes;
  } cases[] = {
      {0, 0},
      {0, 123456},
      {0, kMostBytes},
      {-500, 7},
      {0x1p53, 1},  // inexact: both round the same way
      {0x1p126 - 0x1p102, kMostBytes},
      {0x1p126, kMostBytes},
      {kLargestReal, kMostBytes},
      {-kLargestReal, kMostBytes},
  };
  for (const Case& c : cases) {
    TallySet whole;
    TallySet entry;
    for (TallySet* set : {&whole, &entry}) {
      TallyTransfer(set, {ProtocolFamily::HSLink, TransferDirection::Upload, c.start, 3000});
    }
    for (int32_t rate : {2000, 3500, 1500}) {
      TallyWholeTransfer(&Bucket(whole, ProtocolFamily::HSLink, TransferDirection::Upload), c.bytes,
                         rate);
      EXPECT_TRUE(TallyTransfer(&entry, {ProtocolFamily::HSLink, TransferDirection::Upload,
                                         static_cast<double>(c.bytes), rate}))
          << c.start << " + " << c.bytes;
    }
    const ProtocolTally& w = Bucket(whole, ProtocolFamily::HSLink, TransferDirection::Upload);
    const ProtocolTally& e = Bucket(entry, ProtocolFamily::HSLink, TransferDirection::Upload);
    EXPECT_EQ(e.Megs, w.Megs) << c.start << " + " << c.bytes;
    EXPECT_EQ(e.Transfers, w.Transfers);
    EXPECT_EQ(e.TopCps, w.TopCps);
    EXPECT_EQ(e.LowCps, w.LowCps);
    EXPECT_EQ(e.AvgCps, w.AvgCps);
  }
  // A bucket's first entry sets its low rate.
  TallySet set;
  ProtocolTally& bucket = Bucket(set, ProtocolFamily::ZModem, TransferDirection::Download);
  TallyWholeTransfer(&bucket, 10, 3000);
  TallyWholeTransfer(&bucket, 20, 3500);
  EXPECT_EQ(3000, bucket.LowCps);
  EXPECT_EQ(3500, bucket.TopCps);
  EXPECT_EQ(2, bucket.Transfers);
}

}  // namespace
}  // namespace moltar
