// Protocol tallies: the six buckets of a run's statistics.
//
// Stats does no I/O. The run driver owns the one TallySet of a run; the log
// reader adds admitted transfers to it and the report only reads it after
// FinishTallies. Counts and rate sums are 64-bit, so no log is long enough to
// overflow them, and the averages stay exact for any log.
#ifndef MOLTAR_STATS_TALLY_H_
#define MOLTAR_STATS_TALLY_H_

#include <array>
#include <cstdint>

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

ProtocolTally& Bucket(TallySet& set, ProtocolFamily family, TransferDirection direction);
const ProtocolTally& Bucket(const TallySet& set, ProtocolFamily family,
                            TransferDirection direction);

// Sets every field of every bucket to 0.
void ResetTallies(TallySet* set);

// Adds one admitted transfer to its bucket. Returns false when the byte sum
// leaves the range of a real (the run then stops with error 205); the bucket
// is updated all the same.
bool TallyTransfer(TallySet* set, const TransferEntry& entry);

// Turns the sums into the figures the report shows; call it once.
void FinishTallies(TallySet* set);

}  // namespace moltar

#endif  // MOLTAR_STATS_TALLY_H_
