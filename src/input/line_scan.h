// Block scanning of the transfer log: every line that a carriage return
// ends inside a block is counted, decided on and, when admitted, tallied.
//
// Guarantees: for every block, the portable and the wide scans return the same
// LineScan and leave the tallies exactly as examining each line with
// ExamineTransferLine (line_rules.h) and tallying it with TallyTransfer, in
// order, would; a line they cannot prove the answer for is examined in full.
// A block is smaller than 4 GiB, holds no Ctrl-Z (the log reader cuts the
// log at its first) and lies in a padded buffer: kScanSlackBefore readable
// bytes in front of it and kScanSlackAfter zero bytes after it, which is
// every byte a kernel reads beyond the block, so that a line at either end
// of a block is read like any other. Nothing here allocates (a scan keeps
// about 130 KiB on the stack), and the work per byte is constant.
// ScanLinesSse2 exists in builds that target SSE2 (every x86-64 build),
// ScanLinesAvx2 in x86-64 builds by GCC or Clang; ScanLines is the fastest
// one the build and the processor have.
#ifndef MOLTAR_INPUT_LINE_SCAN_H_
#define MOLTAR_INPUT_LINE_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/line_rules.h"
#include "stats/tally.h"

namespace moltar {

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = 26;

// The slack a block needs around it: the widest read of every kernel
// (a 64-byte window from a block's last byte, 8 bytes in front of a
// number's end) stays inside it.
inline constexpr size_t kScanSlackBefore = 64;
inline constexpr size_t kScanSlackAfter = 64;

// What a scan of one block did. The block is taken to begin at the start of
// a line, after any line feed that belongs to an earlier line end.
struct LineScan {
  // Lines completed in the block, each by its carriage return.
  uint64_t lines = 0;
  // [tail, block's size) is the unfinished line after the last carriage
  // return.
  size_t tail = 0;
  // The block ends right after a carriage return, so a line feed at the
  // start of the next block belongs to that line end.
  bool line_end_open = false;
  // TallyTransfer reported that a byte sum left the range of a real for the
  // last line counted; the scan stopped right after that line, and tail is
  // meaningless.
  bool overflowed = false;
  // Bit b (BucketIndex) set: a byte count added to bucket b was negative,
  // a fraction or beyond kLargestAccumulatedBytes; where it is clear, every count
  // added to b was a whole number from 0 to kLargestAccumulatedBytes.
  uint32_t uneven_buckets = 0;
};

// The shape cache: what the scans of a log's blocks learn of its layouts
// and keep for the next block, in 2048 slots of a direct-mapped cache:
// where a line with given blanks has its numbers. Every scan reads and
// extends it the same way; what a slot holds is the scanner's own. A new
// one knows no shapes.
struct ShapeCache {
  // A slot no line has filled: it holds a key no line has.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr size_t kCount = 2048;
  ShapeCache() { slots.fill(kEmpty); }
  std::array<uint64_t, kCount> slots;
};

// Scans `block` with masks and numbers read eight bytes at a time in 64-bit
// words, with no wide instructions (the scan of every machine without
// SSE2), knowing the shapes in *shape_cache and adding those it finds.
LineScan ScanLinesPortable(std::string_view block, TallySet* tallies, ShapeCache* shape_cache);

#if defined(__SSE2__)
// Scans `block` with masks and numbers read by SSE2 instructions.
LineScan ScanLinesSse2(std::string_view block, TallySet* tallies, ShapeCache* shape_cache);
#endif

// The SSE2 scan with 32-byte compares, compiled for AVX2 and the BMI bit
// operations, in x86-64 builds by GCC or Clang. Call it only where
// CpuHasAvx2Scan() is true.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MOLTAR_HAVE_AVX2_SCAN 1
LineScan ScanLinesAvx2(std::string_view block, TallySet* tallies, ShapeCache* shape_cache);
bool CpuHasAvx2Scan();
#else
#define MOLTAR_HAVE_AVX2_SCAN 0
#endif

// A build may fix the kernel that ScanLines takes, to measure one where the
// processor has a faster one: cmake -DMOLTAR_SCAN_KERNEL=portable or sse2
// (MOLTAR_SCAN_KERNEL_PORTABLE or MOLTAR_SCAN_KERNEL_SSE2 defined).
inline LineScan ScanLines(std::string_view block, TallySet* tallies, ShapeCache* shape_cache) {
#if MOLTAR_HAVE_AVX2_SCAN && !defined(MOLTAR_SCAN_KERNEL_PORTABLE) && \
    !defined(MOLTAR_SCAN_KERNEL_SSE2)
  if (CpuHasAvx2Scan()) return ScanLinesAvx2(block, tallies, shape_cache);
#endif
#if defined(__SSE2__) && !defined(MOLTAR_SCAN_KERNEL_PORTABLE)
  return ScanLinesSse2(block, tallies, shape_cache);
#else
  return ScanLinesPortable(block, tallies, shape_cache);
#endif
}

}  // namespace moltar

#endif  // MOLTAR_INPUT_LINE_SCAN_H_
