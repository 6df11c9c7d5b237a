// Block scanning of the transfer log.
//
// Design: the block is taken 64 bytes at a time; one mask of its carriage
// returns per window gives the line ends, which are walked with
// countr_zero. A line of up to 32 characters is then described by the mask
// of blanks in the 32 bytes from its start, and decided without looking at
// its bytes one by one:
//
//   - The common shape is three words - the code word, 1 to 8 digits, 1 to
//     8 digits - or two, the rate with no byte count, with runs of blanks
//     of any length between them and no blank last; right-aligned columns,
//     leading zeros, a "+" before a number and longer code words ("Zmodem")
//     are common too. Where its numbers end and how many digits they have
//     follows from the blanks alone, and a log has few layouts: ShapeMemo
//     keeps the answers in a direct-mapped cache of 2048 slots. Both
//     numbers are read together (one 8-byte load each and a few
//     multiply-adds), which also tells whether they are all digits, and the
//     line is admitted when its first character is a protocol code and the
//     rate is 101..4000. One word, more than three or a blank last refuse a
//     line by its blanks alone.
//   - Every other line with a protocol code is put aside and decided once
//     the chunk's common lines are tallied, by TallyUncommonLine: from the
//     blanks of its first 32 characters, or of its first 80 for a longer
//     line (where the rules cut it), and the same reading of plain digits
//     (a byte count of up to 12 in two parts); it hands other words ("$"
//     and "-" rates, text joined to the rate, points, exponents and signs
//     in the byte field, longer digit runs) to the number rules themselves.
//     Such lines are a few in a hundred. Only long lines in a bucket that
//     adds in order, and those of a chunk walked again, go to
//     ExamineTransferLine. The pass over the common lines has no call in
//     it, so what it holds stays in registers.
//
// Tallying: a decided line adds to a TallyRun of its bucket, or, when it is
// not admitted, adds nothing there through a mask, so the verdict takes no
// branch. Runs are folded into the tallies every 4 KiB of the block
// (at most 4096 lines, which keeps a run's byte sum within what a fold adds
// exactly) and at the end of the scan. A bucket whose byte sum is not a
// small whole number (after a fractional or a huge byte count) takes no
// runs: its lines are all put aside and their byte counts added to it one by
// one, in order, so every sum stays exactly what adding the log's lines in
// order gives. Where a line put aside is added in order to a bucket that
// took runs in its chunk (a fraction, a huge count: the run may hold lines
// after it), or a sum leaves the range of a real, the chunk's tallies are
// put back and it is walked again line by line, in order.
//
// The portable, the SSE2 and the AVX2 scans differ only in how masks and
// numbers are read - their kernels, line_scan_portable.h, line_scan_sse2.h
// and line_scan_avx2.h - and the rules that use them are the same code.
// The portable kernel works on 64-bit words, eight bytes a step; the AVX2
// one is the SSE2 one with 32-byte compares and the multiply-adds of SSSE3
// and SSE4.1, and its scan is compiled for AVX2 and the BMI bit operations.
//
// Each stage has a file of its own beside this one: the kernels
// (line_scan_kernel.h says what each gives), the line shape
// (line_scan_shape.h: words from blanks, the shape table), the tallier
// (line_scan_tallier.h), the slow path for the lines put aside
// (line_scan_slow_path.h) and the passes (line_scan_passes.h: the fast
// pass, the settling, the walk). Here ScanBlock runs the passes in order
// and each entry point compiles them for its kernel.
#include "input/line_scan.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "input/line_scan_avx2.h"
#include "input/line_scan_kernel.h"
#include "input/line_scan_passes.h"
#include "input/line_scan_portable.h"
#include "input/line_scan_slow_path.h"
#include "input/line_scan_sse2.h"
#include "input/line_scan_tallier.h"

namespace moltar {
namespace line_scan {

using PortableKit = Kit<PortableKernel>;
#if defined(__SSE2__)
using Sse2Kit = Kit<Sse2Kernel>;
#endif
#if MOLTAR_HAVE_AVX2_SCAN
using Avx2Kit = Kit<Avx2Kernel>;
#endif

// The scan, with masks and numbers read the Kit's way; inlined into each
// entry point. The block's windows go a chunk of up to kFoldBytes at a
// time: the fast pass (kSortLines) tallies the common lines into runs and
// puts the others aside; SettleAside tallies those in order from a
// checkpoint of the tallies; where it cannot, the chunk is walked again line
// by line, in order, the way the rules read it; then the runs are folded.
// A byte sum out of range ends the scan after reading the block again up
// to its line. The slack around the block holds every byte a line at its
// ends needs, and the zeros after it no carriage return.
static_assert(kFoldBytes % kWindow == 0, "a chunk is whole windows");
template <class Kit, auto kSortLines>
[[gnu::always_inline]] inline LineScan ScanBlock(std::string_view block, TallySet* tallies,
                                                 ShapeSlots* known) {
  const char* const p = block.data();
  const size_t size = block.size();
  const size_t windows_end = (size + kWindow - 1) / kWindow * kWindow;
  const TallySet at_start = *tallies;
  // The shapes are copied in and out so that the fast pass reaches them
  // through the state, with no register of their own.
  ScanState state(tallies, *known, size);
  Tallier& t = state.t;
  Aside& aside = state.aside;
  t.Fold();
  ScanPlace place;
  PassEnd pass_end = PassEnd::kDone;
  for (size_t chunk = 0; chunk < windows_end && pass_end == PassEnd::kDone;) {
    const size_t chunk_end = std::min(chunk + kFoldBytes, windows_end);
    const ScanPlace chunk_start = place;
    aside.count = 0;
    kSortLines(p, chunk, chunk_end, &place, &state);  // the fast pass
    if (aside.count != 0 && !SettleAside<Kit>(p, &state)) [[unlikely]] {
      place = chunk_start;  // walked again, in order
      pass_end = WalkLines<Kit>(p, chunk, chunk_end, &place, &state);
    }
    t.Fold();
    chunk = chunk_end;
  }
  if (pass_end == PassEnd::kOverflow) [[unlikely]] {
    // The fast pass may have marked the rates of lines after the one whose
    // byte sum left the range of a real, which no walk unmarks: the block
    // is read again from its start, line by line, up to that line. The run
    // ends there, so its speed does not matter.
    *tallies = at_start;
    t.Forget();
    place = ScanPlace{};
    pass_end = WalkLines<Kit>(p, 0, windows_end, &place, &state);
  }
  t.Finish();
  *known = state.shapes.slots();
  LineScan scan;
  scan.lines = place.lines;
  scan.uneven_buckets = t.uneven;
  if (pass_end == PassEnd::kOverflow) {
    scan.overflowed = true;
    return scan;
  }
  scan.tail = place.start;
  scan.line_end_open = size > 0 && place.start == size && p[size - 1] == kCarriageReturn;
  return scan;
}

template <>
[[gnu::noinline]] bool PortableKit::TallyUncommon(const char* line, size_t size, uint8_t code,
                                                  Tallier* t) {
  return TallyUncommonLine<PortableKit>(line, size, code, t);
}

#if defined(__SSE2__)
template <>
[[gnu::noinline]] bool Sse2Kit::TallyUncommon(const char* line, size_t size, uint8_t code,
                                              Tallier* t) {
  return TallyUncommonLine<Sse2Kit>(line, size, code, t);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
template <>
[[MOLTAR_AVX2_TARGET, gnu::noinline, gnu::flatten]] bool Avx2Kit::TallyUncommon(const char* line,
                                                                                size_t size,
                                                                                uint8_t code,
                                                                                Tallier* t) {
  return TallyUncommonLine<Avx2Kit>(line, size, code, t);
}
#endif

// The fast pass of a chunk. Most logs never have a bucket that adds in
// order: their pass does not ask.
template <class Kit>
[[gnu::always_inline]] inline void SortChunk(const char* p, size_t from, size_t to,
                                             ScanPlace* place, ScanState* state) {
  if (state->t.in_order == 0) return SortLines<Kit, false>(p, from, to, place, state);
  return SortLines<Kit, true>(p, from, to, place, state);
}

// The fast pass of each scan, compiled as a function of its own.
[[gnu::noinline]] void SortLinesPortable(const char* p, size_t from, size_t to, ScanPlace* place,
                                         ScanState* state) {
  return SortChunk<PortableKit>(p, from, to, place, state);
}

#if defined(__SSE2__)
[[gnu::noinline]] void SortLinesSse2(const char* p, size_t from, size_t to, ScanPlace* place,
                                     ScanState* state) {
  return SortChunk<Sse2Kit>(p, from, to, place, state);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
[[MOLTAR_AVX2_TARGET, gnu::noinline, gnu::flatten]] void SortLinesAvx2(const char* p, size_t from,
                                                                       size_t to, ScanPlace* place,
                                                                       ScanState* state) {
  return SortChunk<Avx2Kit>(p, from, to, place, state);
}
#endif

}  // namespace line_scan

LineScan ScanLinesPortable(std::string_view block, TallySet* tallies, ShapeSlots* shapes) {
  return line_scan::ScanBlock<line_scan::PortableKit, line_scan::SortLinesPortable>(block, tallies,
                                                                                    shapes);
}

#if defined(__SSE2__)

LineScan ScanLinesSse2(std::string_view block, TallySet* tallies, ShapeSlots* shapes) {
  return line_scan::ScanBlock<line_scan::Sse2Kit, line_scan::SortLinesSse2>(block, tallies, shapes);
}

#endif  // __SSE2__

#if MOLTAR_HAVE_AVX2_SCAN
// flatten: every call in the scan is inlined here, where AVX2 may be used.
[[MOLTAR_AVX2_TARGET, gnu::flatten]] LineScan ScanLinesAvx2(std::string_view block,
                                                            TallySet* tallies, ShapeSlots* shapes) {
  return line_scan::ScanBlock<line_scan::Avx2Kit, line_scan::SortLinesAvx2>(block, tallies, shapes);
}

bool CpuHasAvx2Scan() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return have;
}

#endif  // MOLTAR_HAVE_AVX2_SCAN

}  // namespace moltar
