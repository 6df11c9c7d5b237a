// The block scanner's passes over a chunk of windows: the fast pass
// (FastPass), which tallies the common lines into accumulators and defers the
// others; the tallying of the deferred lines (TallyDeferred); and the
// in-order replay (ReplayInOrder), which tallies every line in order where
// a chunk must be read again.
// ScanBlock in line_scan.cc runs them in that order.
//
// Guarantees: every line a carriage return ends in the windows is counted
// once and tallied as the rules say, in the log's order where the order can
// change a sum; debug and sanitizer builds abort on a read beyond the
// block's slack (CheckReads). Included by line_scan.cc, and by the
// scanner's tests for CheckReads.
#ifndef MOLTAR_INPUT_LINE_SCAN_PASSES_H_
#define MOLTAR_INPUT_LINE_SCAN_PASSES_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "input/line_rules.h"
#include "input/line_scan.h"
#include "input/line_scan/accumulators.h"
#include "input/line_scan/kernel.h"
#include "input/line_scan/shape_cache.h"
#include "input/line_scan/slow_path.h"
#include "stats/tally.h"

namespace moltar::line_scan {

// A line read from masks is at most kLineBytes long; its masks are built from the
// kLineBytes bytes at its start, and its numbers read from up to
// kReachBefore bytes in front of their ends.
inline constexpr size_t kReachBefore = 8;

// The line [line, line + size), tallied in order; a short one is read
// from masks. Returns false when the byte sum left the range of a real.
// A line of the common shape is read here; a short one of another shape
// takes the slow path (TallyUncommonLine), a long one the line rules
// themselves (TallyByLineRules).
template <ScanKernel Kernel>
[[gnu::always_inline]] inline bool TallyLine(const char* line, size_t size, ShapeCache* shape_cache,
                                             Accumulators* acc) {
  const uint8_t bucket = kCodeBuckets[static_cast<unsigned char>(line[0])];
  if (size > kLineBytes) [[unlikely]] {
    return bucket == kNoBucket || TallyByLineRules(line, size, acc);
  }
  const CommonLine common = CommonLineOf<Kernel>(line, size, shape_cache);
  // A line without a protocol code is not admitted, whatever its shape.
  if (common.uncommon & (bucket != kNoBucket)) [[unlikely]] {
    return TallyUncommonOutOfLine<Kernel>(line, size, bucket, acc);
  }
  // A line of another shape that is left has no code, so its numbers say
  // nothing that counts.
  const FieldDigits& fields = common.fields;
  const bool rejected = (bucket == kNoBucket) | !IsAdmittedRate(static_cast<int64_t>(fields.rate));
  TallyNumbers(rejected ? kDiscardAccumulator : bucket, static_cast<int64_t>(fields.bytes),
               static_cast<int32_t>(fields.rate), acc);
  return true;
}

// Lines the fast pass over a chunk deferred, in the order of the log:
// where each starts and how long it is.
//
// Trick 6: deferring takes no branch: the fast pass writes every line it
// takes into the slot after the last line deferred (WriteSlot), and moves
// past it (count + 1) only when the line is deferred; the next line
// overwrites a slot it did not keep.
struct DeferredLines {
  struct Line {
    uint32_t start;
    uint32_t size;
  };
  // Writes the line [start, start + size) into slot `slot`.
  void WriteSlot(size_t slot, size_t start, size_t size) {
    lines[slot] = {static_cast<uint32_t>(start), static_cast<uint32_t>(size)};
  }
  // A chunk of kChunkBytes holds at most that many line ends.
  std::array<Line, kChunkBytes> lines;
  size_t count = 0;
};

// Where a scan stands: the next line's start and the lines counted so far.
struct ScanPlace {
  size_t start = 0;
  uint64_t lines = 0;
};

// How a pass over windows ended: at its last window, or right after the
// line whose byte sum left the range of a real.
enum class PassEnd { kDone, kOverflow };

// What a scan of a block keeps besides its place, in one piece that the
// fast pass reaches through one register.
struct ScanState {
  ScanState(TallySet* tallies, const ShapeCache& known, size_t size)
      : acc{tallies}, shape_cache(known), block_size(size) {}
  Accumulators acc;
  ShapeCache shape_cache;
  DeferredLines deferred;
  // kAccumulatorOfCode, copied here so that the pass needs no register for it.
  std::array<uint8_t, 256> accumulator_of_code = kAccumulatorOfCode;
  // The block's size, for CheckReads.
  size_t block_size;
};

// Debug and sanitizer builds check that a line read from masks has in
// the block and its slack every byte its reading takes: kReachBefore in
// front of its start, kLineBytes from its start on, and `after` bytes after
// its end (the byte after a carriage return, or the reach of a long line's
// masks). A sanitizer alone sees only reads outside the buffer, not those
// past the slack of a block read into it.
#if !defined(NDEBUG) || defined(MOLTAR_CHECK_READ_BOUNDS)
static_assert(kReachBefore <= kScanSlackBefore && kWindow <= kScanSlackAfter &&
              kLineBytes <= kScanSlackAfter);
inline void CheckReads(size_t start, size_t size, size_t after, size_t block_size) {
  if (start + std::max(size + after, kLineBytes) > block_size + kScanSlackAfter) {
    std::fprintf(stderr,
                 "line scan: a read of the line at %zu (%zu bytes) leaves the block of %zu\n",
                 start, size, block_size);
    std::abort();
  }
}
#else
inline void CheckReads(size_t, size_t, size_t, size_t) {}
#endif

// Trick 4: the verdict of the fast pass as a mask, a branchless select: all ones for
// a line that is tallied now (not deferred, and its rate
// admitted), 0 for any other, which AddKept then adds nothing for.
inline uint64_t KeepMask(uint64_t later, uint64_t rate) {
  const uint64_t admitted = 0 - uint64_t{IsAdmittedRate(static_cast<int64_t>(rate))};
  return (later - 1) & admitted;
}

// Bits [at, at + 64) of the 128 bits `high`:`low`, for 0 < at < 128.
inline uint64_t BlanksFromWindows(uint64_t low, uint64_t high, size_t at) {
  const size_t shift = at % 64;
  const uint64_t first = at < 64 ? low : high;
  const uint64_t second = at < 64 ? high : 0;
  return first >> shift | (second << 1) << (63 - shift);
}

// The fast pass over the windows [from, to) of the block, from
// `place`: a line of the common shape in a bucket that accumulates is
// tallied; every other line with a protocol code is deferred, in order, and
// every other line without one is not admitted. The one call inside is
// BlankShapeOf, on a shape cache miss (rare, and kept out of line), so that
// what the pass holds stays in registers.
template <ScanKernel Kernel, bool kSomeInOrder>
[[gnu::always_inline]] inline void FastPass(const char* p, size_t from, size_t to, ScanPlace* place,
                                            ScanState* state) {
  Accumulators* const acc = &state->acc;
  ShapeCache* const shape_cache = &state->shape_cache;
  DeferredLines* const deferred = &state->deferred;
  size_t start = place->start;
  uint64_t lines = place->lines;
  size_t slot = deferred->count;
  const uint32_t in_order = acc->in_order;
  // With a WindowBlanksKernel: the blanks of the window before and of this one.
  // A short line ends in this window and starts at most kLineBytes before,
  // so its blanks are in these two. (The first window of a block has no
  // line before it.)
  uint64_t blanks_before = 0;
  uint64_t blanks_here = 0;
  if constexpr (WindowBlanksKernel<Kernel>) {
    if (from >= kWindow) blanks_here = Kernel::WindowBlanksOf(p + from - kWindow);
  }
  for (size_t window = from; window < to; window += kWindow) {
    // Trick 1: the window's line ends as a mask, walked by countr_zero.
    uint64_t ends = Kernel::CarriageReturnsOf(p + window);
    lines += Kernel::CountOnes(ends);
    if constexpr (WindowBlanksKernel<Kernel>) {
      blanks_before = blanks_here;
      blanks_here = Kernel::WindowBlanksOf(p + window);
    }
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      const size_t size = end - start;
      const char* const line = p + start;
      const uint8_t accumulator = state->accumulator_of_code[static_cast<unsigned char>(line[0])];
      if (size > kLineBytes) [[unlikely]] {
        // The rules read no more than a line's first 80 characters.
        deferred->WriteSlot(slot, start, std::min(size, kTransferLineCapacity + 1));
        slot += accumulator != kDiscardAccumulator;
      } else {
        deferred->WriteSlot(slot, start, size);
        CheckReads(start, size, 2, state->block_size);
        uint64_t blanks;
        if constexpr (WindowBlanksKernel<Kernel>) {
          blanks = BlanksFromWindows(blanks_before, blanks_here, start + kWindow - window) &
                   LowBits(size);
        } else {
          blanks = Kernel::BlanksOf(line) & LowBits(size);
        }
        const CommonLine common = CommonLineOfBlanks<Kernel>(line, size, blanks, shape_cache);
        const FieldDigits& fields = common.fields;
        // A line of another shape, or of a bucket that adds in order,
        // waits for its turn with the deferred lines (one without a code
        // among them is refused there). About one line in seven is not
        // admitted, in no pattern a branch could learn, so the verdict is a
        // mask that AddKept applies. (A line without a code adds to the
        // discard accumulator.)
        const uint64_t later =
            uint64_t{common.uncommon} | (kSomeInOrder && (in_order >> accumulator & 1));
        slot += static_cast<size_t>(later);
        acc->AddKept(accumulator, fields.bytes, fields.rate, KeepMask(later, fields.rate));
      }
      // The lines of a log end alike, which a branch learns.
      start = end + 1;
      if (p[start] == kLineFeed) ++start;
    }
  }
  place->start = start;
  place->lines = lines;
  deferred->count = slot;
}

// Replays the windows [from, to) of the block from `place`, tallying every
// line a carriage return ends in them in order; stops right after a line
// whose byte sum left the range of a real.
template <ScanKernel Kernel>
[[gnu::always_inline]] inline PassEnd ReplayInOrder(const char* p, size_t from, size_t to,
                                                    ScanPlace* place, ScanState* state) {
  size_t start = place->start;
  for (size_t window = from; window < to; window += kWindow) {
    uint64_t ends = Kernel::CarriageReturnsOf(p + window);
    while (ends != 0) {
      const size_t end = window + static_cast<size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      ++place->lines;
      const size_t line_size = end - start;
      if (line_size <= kLineBytes) CheckReads(start, line_size, 0, state->block_size);
      if (!TallyLine<Kernel>(p + start, line_size, &state->shape_cache, &state->acc)) {
        place->start = start;
        return PassEnd::kOverflow;
      }
      start = end + 1;
      if (p[start] == kLineFeed) ++start;
    }
  }
  place->start = start;
  return PassEnd::kDone;
}

// Tallies the lines that the fast pass over a chunk deferred, in the
// log's order, from a checkpoint of the tallies. Returns false, with the
// checkpoint put back and the chunk's accumulators dropped, when the chunk must be
// replayed in order instead: a byte sum left the range of a real, or a
// count was added in order to a bucket that accumulated in this chunk (its
// accumulator may hold lines that come after it, and even a sum that stays whole -
// a fraction that rounds away at a large sum - can differ from the log's
// order; a bucket that turned to adding in order had such a count too).
template <ScanKernel Kernel>
[[gnu::always_inline]] inline bool TallyDeferred(const char* p, ScanState* state) {
  Accumulators& acc = state->acc;
  const DeferredLines& deferred = state->deferred;
  const TallySet checkpoint = *acc.tallies;
  const uint32_t in_order_before = acc.in_order;
  bool tallied = true;
  for (size_t i = 0; i < deferred.count && tallied; ++i) {
    // A line of a bucket that accumulates was deferred for its shape or
    // its length; the others may be of any shape.
    const DeferredLines::Line line = deferred.lines[i];
    const char* const text = p + line.start;
    const uint8_t bucket = kCodeBuckets[static_cast<unsigned char>(text[0])];
    if (bucket == kNoBucket) continue;
    if (in_order_before >> bucket & 1) {
      tallied = TallyLine<Kernel>(text, line.size, &state->shape_cache, &acc);
    } else {
      CheckReads(line.start, line.size, kLineBytes - 1, state->block_size);
      tallied = TallyUncommonOutOfLine<Kernel>(text, line.size, bucket, &acc);
    }
    tallied = tallied && (acc.added_in_order & ~in_order_before) == 0;
  }
  if (!tallied) [[unlikely]] {
    *acc.tallies = checkpoint;
    acc.in_order = in_order_before;
    acc.DropUnflushed();
  }
  return tallied;
}

}  // namespace moltar::line_scan

#endif  // MOLTAR_INPUT_LINE_SCAN_PASSES_H_
