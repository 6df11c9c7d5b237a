// The transfer log reader: the log's lines, each decided on by the block
// scanner (line_scan.h) or, where a line runs across blocks, by the line
// rules (line_rules.h), and the admitted transfers tallied.
//
// The log is a text of single-byte characters. A line ends at a carriage
// return, and a line feed right after it belongs to that line end; any other
// line feed is an ordinary character. The log ends at its physical end or at
// its first Ctrl-Z. A line is cut after its 80th character. Blank means byte
// 32 only.
//
// LogReader reads the log in one forward pass from blocks of any size that
// the caller reads itself, into the reader's own buffer (ReadArea, then
// TakeRead) or from anywhere (Feed). Its memory is constant whatever the
// log: one buffer of about 260 KiB, allocated when it is made, and about
// 16 KiB besides. Input does no file I/O of its own; the run driver reads
// the file into the buffer.
#ifndef MOLTAR_INPUT_TRANSFER_LOG_H_
#define MOLTAR_INPUT_TRANSFER_LOG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "input/line_rules.h"
#include "input/line_scan.h"
#include "stats/tally.h"

namespace moltar {

// The size of the read area: large enough that a read costs nothing per
// line, small enough to stay in the caches.
inline constexpr size_t kLogBlockSize = 256 * 1024;

class LogReader {
 public:
  explicit LogReader(TallySet* tallies);
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Where the next bytes of the log are to be read: kLogBlockSize bytes,
  // starting on a page. What is there is the caller's until TakeRead.
  std::span<char> ReadArea();

  // Starts anew, as a new LogReader on the same tallies would, but with
  // the buffer it has and the shapes it learnt; the tallies are the
  // caller's to empty.
  void Restart();

  // Reads the next `size` bytes of the log, which the caller has put at the
  // start of ReadArea(): every line completed in them is counted, examined
  // and, when admitted, tallied. Bytes after a Ctrl-Z are ignored.
  void TakeRead(size_t size);

  // Reads the next block of the log from anywhere, through ReadArea and
  // TakeRead.
  void Feed(std::string_view block);

  // The log has ended, at its physical end or at a Ctrl-Z: reads the last
  // line if it is still open. Call it exactly once, after the last Feed.
  void Finish();

  // True once a Ctrl-Z has been seen: nothing more needs to be read.
  bool ended() const;

  // Lines read so far, as the progress line shows them.
  uint64_t lines() const;

  // True, once Finish has run, when the log holds a line feed but no
  // carriage return: lines ended by line feeds alone, so that all of the
  // log reads as one line. Only the blocks before the first carriage return
  // are searched, so a log of CR LF lines costs one short search.
  bool line_feeds_only() const;

  // True, once Finish has run, when no character of the log came before its
  // end (its physical end or a first Ctrl-Z): an empty log, which still
  // reads as one empty line.
  bool empty() const;

  // True once a byte sum has left the range of a real (error 205); the line
  // that did it is lines(), and Feed and Finish do nothing from then on.
  bool overflowed() const;

  // The buckets a byte count that was negative, a fraction or beyond
  // kLargestAccumulatedBytes was added to, by the scans of complete lines so far
  // (LineScan::uneven_buckets).
  uint32_t uneven_buckets() const;

  // The first characters (at most 81) of the line still open after the
  // last read, and whether that read ended right after a carriage return,
  // so that a line feed next belongs to it.
  std::string_view unfinished() const;
  bool line_end_open() const;

  // Takes up the log after a stretch that another LogReader read from the
  // start of a line, into tallies of its own that the caller merges in:
  // its `lines` are counted, and its unfinished line and open line end
  // become this one's. Call it only while no line is open here and no line
  // end either, and not after a Ctrl-Z or an overflow.
  void Continue(uint64_t lines, std::string_view unfinished, bool line_end_open);

 private:
  struct Buffer;

  // Counts, examines and tallies the unfinished line.
  void TakeUnfinishedLine();
  // Keeps the first characters of `line` as the unfinished line, right in
  // front of the read area.
  void KeepUnfinished(std::string_view line);

  TallySet* tallies_;
  // What the block scanner learnt of the log's layouts so far.
  ShapeCache shape_cache_;
  uint64_t lines_ = 0;
  // The read area with the scanner's slack around it; right in front of
  // the read area, the first `unfinished_size_` (at most 81) characters of
  // the unfinished line so far. A line is open exactly while it has one.
  std::unique_ptr<Buffer> buffer_;
  size_t unfinished_size_ = 0;
  // The last byte fed was a carriage return: a line feed next belongs to it.
  bool line_end_open_ = false;
  bool ended_ = false;
  bool finished_ = false;
  bool empty_ = false;
  // A line feed stood in the log before its first carriage return, and
  // then none followed.
  bool line_feed_seen_ = false;
  bool line_feeds_only_ = false;
  bool overflowed_ = false;
  uint32_t uneven_buckets_ = 0;
};

}  // namespace moltar

#endif  // MOLTAR_INPUT_TRANSFER_LOG_H_
