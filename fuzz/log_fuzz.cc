// Fuzz target for the transfer log reader: LogReader, fed in blocks, and
// the block scanners against the whole-string reference in testing/reference.
//
// Input: byte 0 chooses the largest block size (bit 7: feed an empty block
// before every block as well; bit 6: put lines of 2^51 - 1 bytes of the
// Z-modem uploads and downloads in front of the log), byte 1 seeds the
// sequence of block sizes, and the rest is the log, any bytes. At a byte sum
// just below 2^51 a quarter adds exactly and just above it rounds away, so
// the lines after those show whether fractions and whole counts are added
// in the log's order. Checked, each against the reference:
// - every line's DropWord and ExamineTransferLine;
// - LogReader over the blocks: the line count, the overflow stop and all
//   five sums of all six buckets, bit for bit;
// - the same for ReadLogBlocks with reader threads' jobs on small blocks (byte 1
//   chooses their size), so that blocks are merged in log order;
// - ScanLinesPortable and, where the build and the processor have them,
//   ScanLinesSse2 and ScanLinesAvx2 over the whole log as one block: the
//   lines ended by a carriage return and their sums, and the scans agreeing
//   in every field.
// A difference aborts with both answers printed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/line_rules.h"
#include "input/line_scan.h"
#include "input/transfer_log.h"
#include "reference/log.h"
#include "run/error_number.h"
#include "run/log_reading.h"
#include "stats/tally.h"
#include "support/padded_block.h"
#include "support/random.h"
#include "support/virtual_disk.h"

namespace {

namespace ref = moltar::reference;
using moltar::ProtocolFamily;
using moltar::TallySet;
using moltar::TransferDirection;

[[noreturn]] void Fail(const std::string& what, const std::string& expected,
                       const std::string& actual) {
  std::fprintf(stderr, "%s differs\n  expected: %s\n  actual:   %s\n", what.c_str(),
               expected.c_str(), actual.c_str());
  std::abort();
}

std::string Show(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// The program's bucket for the reference's bucket index.
const moltar::ProtocolTally& BucketOf(const TallySet& tallies, size_t index) {
  static constexpr ProtocolFamily kFamilies[] = {ProtocolFamily::kZModem, ProtocolFamily::kXYModem,
                                                 ProtocolFamily::kHSLink};
  static constexpr TransferDirection kDirections[] = {TransferDirection::kUpload,
                                                      TransferDirection::kDownload};
  return moltar::Bucket(tallies, kFamilies[index / 2], kDirections[index % 2]);
}

std::string ShowBucket(int64_t transfers, double bytes, int32_t top, int32_t low, int64_t rates) {
  return std::to_string(transfers) + " transfers, bytes " + Show(bytes) + ", top " +
         std::to_string(top) + ", low " + std::to_string(low) + ", rates " + std::to_string(rates);
}

void CompareTallies(const std::string& what, const ref::Tallies& want, const TallySet& got) {
  for (size_t i = 0; i < want.buckets.size(); ++i) {
    const ref::Bucket& w = want.buckets[i];
    const moltar::ProtocolTally& g = BucketOf(got, i);
    if (w.count != g.transfers || w.byte_sum != g.byte_sum || w.top != g.top_rate ||
        w.low != g.low_rate || w.rate_sum != g.rate_sum) {
      Fail(what + ", bucket " + std::to_string(i),
           ShowBucket(w.count, w.byte_sum, w.top, w.low, w.rate_sum),
           ShowBucket(g.transfers, g.byte_sum, g.top_rate, g.low_rate, g.rate_sum));
    }
  }
}

void CheckLines(std::string_view log) {
  for (const ref::Line& line : ref::SplitLines(log)) {
    const std::string want_rest = ref::DropWord(line.text);
    const std::string got_rest(moltar::DropWord(line.text));
    if (want_rest != got_rest) Fail("DropWord of \"" + line.text + "\"", want_rest, got_rest);
    const std::optional<ref::Entry> want = ref::ExamineLine(line.text);
    const std::optional<moltar::TransferEntry> got = moltar::ExamineTransferLine(line.text);
    const std::string what = "ExamineTransferLine of \"" + line.text + "\"";
    if (want.has_value() != got.has_value()) {
      Fail(what, want ? "admitted" : "nothing", got ? "admitted" : "nothing");
    }
    if (!got) continue;
    const size_t got_bucket =
        static_cast<size_t>(got->family) * 2 + static_cast<size_t>(got->direction);
    if (want->bucket != got_bucket || want->bytes != got->bytes || want->rate != got->rate) {
      Fail(what,
           "bucket " + std::to_string(want->bucket) + ", " + Show(want->bytes) + " bytes, rate " +
               std::to_string(want->rate),
           "bucket " + std::to_string(got_bucket) + ", " + Show(got->bytes) + " bytes, rate " +
               std::to_string(got->rate));
    }
  }
}

// A finished reading of the whole log against the reference: its line
// count, its overflow stop, whether it was empty and its tallies.
void CompareWithTheReference(const std::string& what, std::string_view log,
                             const moltar::LogReader& reader, const TallySet& tallies) {
  const ref::Tallies want = ref::TallyLog(log);
  if (want.lines != reader.lines() || want.overflowed != reader.overflowed()) {
    Fail(what + " lines", std::to_string(want.lines) + (want.overflowed ? " (overflowed)" : ""),
         std::to_string(reader.lines()) + (reader.overflowed() ? " (overflowed)" : ""));
  }
  // Empty: nothing before the log's end or its first Ctrl-Z.
  const bool want_empty = log.empty() || log.front() == moltar::kCtrlZ;
  if (!reader.overflowed() && want_empty != reader.empty()) {
    Fail(what + " empty", want_empty ? "empty" : "not empty",
         reader.empty() ? "empty" : "not empty");
  }
  CompareTallies(what, want, tallies);
}

// Block sizes from 1 to `largest`, from the tests' generator seeded by `seed`.
struct BlockSizes {
  size_t largest;
  moltar::test_support::Random random;
  size_t Next() { return 1 + random.Below(largest); }
};

void CheckLogReader(std::string_view log, uint8_t pattern, uint8_t seed) {
  static constexpr size_t kLargest[] = {1,  2,  3,  4,  5,  7,   16,   63,
                                        64, 65, 79, 80, 81, 128, 1000, 1u << 30};
  BlockSizes sizes{kLargest[pattern % 16], {seed + 1u}};
  const bool empty_blocks = (pattern & 0x80) != 0;
  TallySet tallies;
  moltar::LogReader reader(&tallies);
  size_t at = 0;
  // As the run driver does: stop feeding once a byte sum has overflowed.
  while (at < log.size() && !reader.overflowed()) {
    if (empty_blocks) reader.Feed(std::string_view());
    const size_t size = std::min(sizes.Next(), log.size() - at);
    reader.Feed(log.substr(at, size));
    at += size;
  }
  if (!reader.overflowed()) reader.Finish();

  CompareWithTheReference("LogReader", log, reader, tallies);
}

// ReadLogBlocks with reader threads' jobs on blocks of 1 to 64 bytes, more for
// a log of over 128 bytes (the disk seam's own jobs, on this thread),
// against the reference.
void CheckThreadedReading(std::string_view log, uint8_t seed) {
  moltar::test_support::VirtualDisk disk;
  disk.files["log"] = std::string(log);
  // Fewer than 128 blocks, so that a long log is checked fast too.
  disk.reader_threads = {2, 1u + seed % 64u + log.size() / 128u};
  std::unique_ptr<moltar::ReadFile> file;
  if (disk.OpenLog("log", &file) != moltar::kNoError) Fail("opening", "0", "an error");
  TallySet tallies;
  moltar::LogReader reader(&tallies);
  if (moltar::ReadLogBlocks(disk, *file, &reader, &tallies, [] { return true; }) !=
      moltar::kNoError) {
    Fail("ReadLogBlocks", "no error", "an error");
  }
  if (!reader.overflowed()) reader.Finish();
  CompareWithTheReference("ReadLogBlocks on threads", log, reader, tallies);
}

void CheckBlockScan(std::string_view whole_log) {
  // The log reader ends a block at the log's first Ctrl-Z and gives it its
  // slack.
  const moltar::test_support::PaddedBlock padded(
      whole_log.substr(0, whole_log.find(moltar::kCtrlZ)));
  const std::string_view log = padded.view();
  const ref::Tallies want = ref::TallyLog(log, true);
  TallySet portable_tallies;
  moltar::ShapeCache learnt;
  const moltar::LineScan portable = moltar::ScanLinesPortable(log, &portable_tallies, &learnt);
  if (want.lines != portable.lines || want.overflowed != portable.overflowed) {
    Fail("ScanLinesPortable lines",
         std::to_string(want.lines) + (want.overflowed ? " (overflowed)" : ""),
         std::to_string(portable.lines) + (portable.overflowed ? " (overflowed)" : ""));
  }
  CompareTallies("ScanLinesPortable", want, portable_tallies);
#if defined(__SSE2__)
  const auto show = [](const moltar::LineScan& s) {
    return std::to_string(s.lines) + " lines, tail " + std::to_string(s.tail) +
           (s.line_end_open ? ", line end open" : "") + (s.overflowed ? ", overflowed" : "") +
           ", uneven buckets " + std::to_string(s.uneven_buckets);
  };
  // The wide scans start from no shapes and from those the portable scan
  // learnt, as a scan of a later block does.
  const auto check_wide = [&](const char* name, auto scan, moltar::ShapeCache shape_cache) {
    TallySet wide_tallies;
    const moltar::LineScan wide = scan(log, &wide_tallies, &shape_cache);
    if (portable.lines != wide.lines || portable.overflowed != wide.overflowed ||
        (!portable.overflowed &&
         (portable.tail != wide.tail || portable.line_end_open != wide.line_end_open ||
          portable.uneven_buckets != wide.uneven_buckets))) {
      Fail(std::string(name) + " against ScanLinesPortable", show(portable), show(wide));
    }
    CompareTallies(name, want, wide_tallies);
  };
  check_wide("ScanLinesSse2", moltar::ScanLinesSse2, moltar::ShapeCache());
  check_wide("ScanLinesSse2 (shapes known)", moltar::ScanLinesSse2, learnt);
#if MOLTAR_HAVE_AVX2_SCAN
  if (moltar::CpuHasAvx2Scan()) {
    check_wide("ScanLinesAvx2", moltar::ScanLinesAvx2, moltar::ShapeCache());
    check_wide("ScanLinesAvx2 (shapes known)", moltar::ScanLinesAvx2, learnt);
  }
#endif
#endif
}

// A line of 2^51 - 1 bytes for the Z-modem uploads, long enough to be
// deferred as a long line, and a short one for the downloads, deferred for
// its digit count.
constexpr std::string_view kNearTwoTo51 =
    "Z                                        2251799813685247 1000\r\n"
    "z 2251799813685247 1000\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view log(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string prefixed;
  if ((data[0] & 0x40) != 0) {
    prefixed = kNearTwoTo51;
    prefixed += log;
    log = prefixed;
  }
  CheckLines(log);
  CheckLogReader(log, data[0], data[1]);
  CheckThreadedReading(log, data[1]);
  CheckBlockScan(log);
  return 0;
}
