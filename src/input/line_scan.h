// Block scanning of the transfer log: the line ends of a whole block are
// found at once, and every complete line in it is counted, examined and, when
// admitted, tallied.
//
// Guarantees: for every block, the plain, SSE2 and AVX2 scans return the
// same LineScan and leave the tallies as examining each line with
// ExamineTransferLine and tallying it with TallyTransfer, in order, would;
// the fast paths inside them only ever take lines whose examination they
// reproduce exactly, and hand every other line to ExamineTransferLine.
// Nothing here allocates, and the work per byte is constant. The SSE2
// functions exist when the build targets SSE2 (every x86-64 build), and
// ScanLinesAvx2, the same scan built for AVX2, in x86-64 builds by GCC or
// Clang; ScanLines and FindLineEnd are the fastest ones the build and the
// processor have.
#ifndef MOLTAR_INPUT_LINE_SCAN_H_
#define MOLTAR_INPUT_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stats/tally.h"

namespace moltar {

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = 26;

// The protocol codes: a line's first character selects one of six buckets,
// an index into kCodeFamily and kCodeDirection; any other character selects
// none (kNoProtocolCode). Upper and lower case differ.
inline constexpr unsigned kNoProtocolCode = 6;
constexpr unsigned ProtocolCodeIndex(char code) {
  switch (code) {
    case 'Z':
      return 0;
    case 'R':
      return 1;
    case 'H':
      return 2;
    case 'z':
      return 3;
    case 'S':
      return 4;
    case 'h':
      return 5;
    default:
      return kNoProtocolCode;
  }
}
inline constexpr ProtocolFamily kCodeFamily[kNoProtocolCode] = {
    ProtocolFamily::ZModem, ProtocolFamily::XYModem, ProtocolFamily::HSLink,
    ProtocolFamily::ZModem, ProtocolFamily::XYModem, ProtocolFamily::HSLink};
inline constexpr TransferDirection kCodeDirection[kNoProtocolCode] = {
    TransferDirection::Upload,   TransferDirection::Upload,   TransferDirection::Upload,
    TransferDirection::Download, TransferDirection::Download, TransferDirection::Download};

// What a scan of one block did. The block is taken to begin at the start of
// a line, after any line feed that belongs to an earlier line end.
struct LineScan {
  // Lines completed in the block, each by its carriage return.
  uint64_t lines = 0;
  // [tail, end) is the unfinished line after the last carriage return; end
  // is the block's size, or the offset of the Ctrl-Z that ends the log.
  size_t tail = 0;
  size_t end = 0;
  // The scan stopped at a Ctrl-Z (at `end`): nothing after it belongs to
  // the log.
  bool ctrl_z = false;
  // The block ends right after a carriage return, so a line feed at the
  // start of the next block belongs to that line end.
  bool line_end_open = false;
  // TallyTransfer reported that a byte sum left the range of a real for the
  // last line counted; the scan stopped right after that line, and tail and
  // end are meaningless.
  bool overflowed = false;
};

// Scans `block` byte by byte, with no wide instructions.
LineScan ScanLinesPlain(std::string_view block, TallySet* tallies);

// The offset of the first carriage return or Ctrl-Z in `text`, or its size
// when there is none.
size_t FindLineEndPlain(std::string_view text);

#if defined(__SSE2__)
inline constexpr bool kHaveSse2Scan = true;
// Scans `block` 64 bytes at a time with SSE2 masks.
LineScan ScanLinesSse2(std::string_view block, TallySet* tallies);
size_t FindLineEndSse2(std::string_view text);
#else
inline constexpr bool kHaveSse2Scan = false;
#endif

// The SSE2 scan compiled for AVX2, BMI1 and BMI2 (VEX encodings, and bit
// operations that take one instruction each), in x86-64 builds by GCC or
// Clang. Call it only where CpuHasAvx2Scan() is true.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MOLTAR_HAVE_AVX2_SCAN 1
LineScan ScanLinesAvx2(std::string_view block, TallySet* tallies);
bool CpuHasAvx2Scan();
#else
#define MOLTAR_HAVE_AVX2_SCAN 0
#endif

inline LineScan ScanLines(std::string_view block, TallySet* tallies) {
#if MOLTAR_HAVE_AVX2_SCAN
  if (CpuHasAvx2Scan()) return ScanLinesAvx2(block, tallies);
#endif
#if defined(__SSE2__)
  return ScanLinesSse2(block, tallies);
#else
  return ScanLinesPlain(block, tallies);
#endif
}

inline size_t FindLineEnd(std::string_view text) {
#if defined(__SSE2__)
  return FindLineEndSse2(text);
#else
  return FindLineEndPlain(text);
#endif
}

}  // namespace moltar

#endif  // MOLTAR_INPUT_LINE_SCAN_H_
