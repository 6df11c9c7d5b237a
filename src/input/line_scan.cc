// Block scanning of the transfer log: ScanBlock runs the stages in order
// (the fast pass, the deferred lines, the in-order replay, the flush), and each
// entry point below compiles them for its kernel (Trick 7).
//
// Design: docs/scanner_design.md gives the idea, the tricks by number (cited
// where each is applied), the invariants that keep the tallies exact, and
// the file each stage lives in.
#include "input/line_scan.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "input/line_scan/accumulators.h"
#include "input/line_scan/kernel.h"
#include "input/line_scan/kernel_avx2.h"
#include "input/line_scan/kernel_portable.h"
#include "input/line_scan/kernel_sse2.h"
#include "input/line_scan/passes.h"
#include "input/line_scan/slow_path.h"

namespace moltar {
namespace line_scan {

// The scan, with masks and numbers read by `Kernel`; inlined into each
// entry point. The block's windows go a chunk of up to kChunkBytes at a
// time: the fast pass (kFastPass) tallies the common lines into accumulators and
// defers the others; TallyDeferred tallies those in order from a
// checkpoint of the tallies; where it cannot, the chunk is replayed line
// by line, in order, the way the rules read it; then the accumulators are flushed.
// A byte sum out of range ends the scan after reading the block again up
// to its line. The slack around the block holds every byte a line at its
// ends needs, and the zeros after it no carriage return.
static_assert(kChunkBytes % kWindow == 0, "a chunk is whole windows");
template <ScanKernel Kernel, auto kFastPass>
[[gnu::always_inline]] inline LineScan ScanBlock(std::string_view block, TallySet* tallies,
                                                 ShapeCache* shape_cache) {
  const char* const p = block.data();
  const size_t size = block.size();
  const size_t windows_end = (size + kWindow - 1) / kWindow * kWindow;
  const TallySet at_start = *tallies;
  // The shape cache is copied in and out so that the fast pass reaches it
  // through the state, with no register of its own.
  ScanState state(tallies, *shape_cache, size);
  Accumulators& acc = state.acc;
  DeferredLines& deferred = state.deferred;
  acc.Flush();
  ScanPlace place;
  PassEnd pass_end = PassEnd::kDone;
  for (size_t chunk = 0; chunk < windows_end && pass_end == PassEnd::kDone;) {
    const size_t chunk_end = std::min(chunk + kChunkBytes, windows_end);
    const ScanPlace chunk_start = place;
    deferred.count = 0;
    kFastPass(p, chunk, chunk_end, &place, &state);  // the fast pass
    if (deferred.count != 0 && !TallyDeferred<Kernel>(p, &state)) [[unlikely]] {
      place = chunk_start;  // replayed, in order
      pass_end = ReplayInOrder<Kernel>(p, chunk, chunk_end, &place, &state);
    }
    acc.Flush();
    chunk = chunk_end;
  }
  if (pass_end == PassEnd::kOverflow) [[unlikely]] {
    // The fast pass may have marked the rates of lines after the one whose
    // byte sum left the range of a real, which no replay unmarks: the block
    // is read again from its start, line by line, up to that line. The reading
    // ends there, so its speed does not matter.
    *tallies = at_start;
    acc.Forget();
    place = ScanPlace{};
    pass_end = ReplayInOrder<Kernel>(p, 0, windows_end, &place, &state);
  }
  acc.Finish();
  *shape_cache = state.shape_cache;
  LineScan scan;
  scan.lines = place.lines;
  scan.uneven_buckets = acc.uneven;
  if (pass_end == PassEnd::kOverflow) {
    scan.overflowed = true;
    return scan;
  }
  scan.tail = place.start;
  scan.line_end_open = size > 0 && place.start == size && p[size - 1] == kCarriageReturn;
  return scan;
}

// The slow path, one function per kernel.
template <>
[[gnu::noinline]] bool TallyUncommonOutOfLine<PortableKernel>(const char* line, size_t size,
                                                              uint8_t bucket, Accumulators* acc) {
  return TallyUncommonLine<PortableKernel>(line, size, bucket, acc);
}

#if defined(__SSE2__)
template <>
[[gnu::noinline]] bool TallyUncommonOutOfLine<Sse2Kernel>(const char* line, size_t size,
                                                          uint8_t bucket, Accumulators* acc) {
  return TallyUncommonLine<Sse2Kernel>(line, size, bucket, acc);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
template <>
[[MOLTAR_AVX2_TARGET, gnu::noinline, gnu::flatten]] bool TallyUncommonOutOfLine<Avx2Kernel>(
    const char* line, size_t size, uint8_t bucket, Accumulators* acc) {
  return TallyUncommonLine<Avx2Kernel>(line, size, bucket, acc);
}
#endif

// The fast pass of a chunk. Most logs never have a bucket that adds in
// order: their pass does not ask.
template <ScanKernel Kernel>
[[gnu::always_inline]] inline void FastPassOfChunk(const char* p, size_t from, size_t to,
                                                   ScanPlace* place, ScanState* state) {
  if (state->acc.in_order == 0) return FastPass<Kernel, false>(p, from, to, place, state);
  return FastPass<Kernel, true>(p, from, to, place, state);
}

// The fast pass of each scan, compiled as a function of its own.
[[gnu::noinline]] void FastPassPortable(const char* p, size_t from, size_t to, ScanPlace* place,
                                        ScanState* state) {
  return FastPassOfChunk<PortableKernel>(p, from, to, place, state);
}

#if defined(__SSE2__)
[[gnu::noinline]] void FastPassSse2(const char* p, size_t from, size_t to, ScanPlace* place,
                                    ScanState* state) {
  return FastPassOfChunk<Sse2Kernel>(p, from, to, place, state);
}
#endif

#if MOLTAR_HAVE_AVX2_SCAN
[[MOLTAR_AVX2_TARGET, gnu::noinline, gnu::flatten]] void FastPassAvx2(const char* p, size_t from,
                                                                      size_t to, ScanPlace* place,
                                                                      ScanState* state) {
  return FastPassOfChunk<Avx2Kernel>(p, from, to, place, state);
}
#endif

}  // namespace line_scan

// Trick 7: one entry point per kernel, the stages compiled for each.
LineScan ScanLinesPortable(std::string_view block, TallySet* tallies, ShapeCache* shape_cache) {
  return line_scan::ScanBlock<line_scan::PortableKernel, line_scan::FastPassPortable>(
      block, tallies, shape_cache);
}

#if defined(__SSE2__)

LineScan ScanLinesSse2(std::string_view block, TallySet* tallies, ShapeCache* shape_cache) {
  return line_scan::ScanBlock<line_scan::Sse2Kernel, line_scan::FastPassSse2>(block, tallies,
                                                                              shape_cache);
}

#endif  // __SSE2__

#if MOLTAR_HAVE_AVX2_SCAN
// flatten: every call in the scan is inlined here, where AVX2 may be used.
[[MOLTAR_AVX2_TARGET, gnu::flatten]] LineScan ScanLinesAvx2(std::string_view block,
                                                            TallySet* tallies,
                                                            ShapeCache* shape_cache) {
  return line_scan::ScanBlock<line_scan::Avx2Kernel, line_scan::FastPassAvx2>(block, tallies,
                                                                              shape_cache);
}

bool CpuHasAvx2Scan() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return have;
}

#endif  // MOLTAR_HAVE_AVX2_SCAN

}  // namespace moltar
