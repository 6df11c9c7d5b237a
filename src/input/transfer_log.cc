// The transfer log reader.
//
// Design: the reader's loop reads a line, counts it, examines it and repeats
// until the log is at its end. That loop reads one line more than there are
// carriage returns exactly when something follows the last line end (or the
// log is empty), so the line count of a log is the number of its carriage
// returns, plus one for a non-empty unfinished last line, and at least one.
// LogReader keeps that count across blocks without ever holding more than
// one line: the block scanner (line_scan.h) takes every line that ends
// inside a block; the start of the line that runs past a block's end, cut
// to 81 characters (one more than the rules read, so that a longer line
// still reads as one), is moved to right in front of the read area before
// the next read, where the next block then begins, as a line buffer rolls.
// The slack the scanner reads around a block is in the buffer, zeroed after
// each block, so every line is read the same way wherever it falls. A
// carriage return at the very end of a block leaves open whether a line
// feed follows, which the next block decides. Finish takes the last,
// unfinished line.
#include "input/transfer_log.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "input/line_scan.h"

namespace moltar {

// The unfinished line is kept to one character more than the rules read.
constexpr size_t kUnfinishedCapacity = kTransferLineCapacity + 1;

// The read area starts on a page: the kernel copies into a buffer that
// does not several times slower. In front of it, room for the unfinished
// line and the slack before it; after it, the slack after a block.
// One array, so that the unfinished line and the slack are reached from the
// read area by pointer arithmetic within it.
struct alignas(4096) LogReader::Buffer {
  static constexpr size_t kFront = 4096;
  static_assert(kFront >= kUnfinishedCapacity + kScanSlackBefore);
  char* read_area() { return bytes + kFront; }
  char bytes[kFront + kLogBlockSize + kScanSlackAfter] = {};
};

LogReader::LogReader(TallySet* tallies) : tallies_(tallies), buffer_(std::make_unique<Buffer>()) {}

LogReader::~LogReader() = default;

void LogReader::Restart() {
  lines_ = 0;
  unfinished_size_ = 0;
  line_end_open_ = false;
  ended_ = false;
  finished_ = false;
  line_feed_seen_ = false;
  line_feeds_only_ = false;
  overflowed_ = false;
  uneven_buckets_ = 0;
}

std::span<char> LogReader::ReadArea() { return {buffer_->read_area(), kLogBlockSize}; }

void LogReader::Feed(std::string_view block) {
  while (!block.empty() && !ended_ && !overflowed_ && !finished_) {
    const size_t size = std::min(block.size(), kLogBlockSize);
    std::memcpy(buffer_->read_area(), block.data(), size);
    TakeRead(size);
    block.remove_prefix(size);
  }
}

void LogReader::TakeRead(size_t size) {
  if (ended_ || overflowed_ || finished_ || size == 0) return;
  char* const read = buffer_->read_area();
  if (lines_ == 0 && !line_feed_seen_) {
    // No carriage return so far: is there a line feed before any Ctrl-Z?
    const void* line_feed = std::memchr(read, kLineFeed, size);
    if (line_feed != nullptr) {
      const size_t before = static_cast<size_t>(static_cast<const char*>(line_feed) - read);
      line_feed_seen_ = std::memchr(read, kCtrlZ, before) == nullptr;
    }
  }
  // Trick 8: nothing after the first Ctrl-Z belongs to the log (found by
  // the C library's memchr, which every platform makes fast).
  if (const void* ctrl_z = std::memchr(read, kCtrlZ, size)) {
    size = static_cast<size_t>(static_cast<const char*>(ctrl_z) - read);
    ended_ = true;
  }
  std::memset(read + size, 0, kScanSlackAfter);
  const char* start = read - unfinished_size_;
  size_t block_size = unfinished_size_ + size;
  if (line_end_open_ && size > 0) {
    line_end_open_ = false;
    if (read[0] == kLineFeed) {
      ++start;
      --block_size;
    }
  }
  // Bytes that end no line only lengthen the unfinished one: a log that
  // comes a few bytes a read (a pipe) is not scanned again for each.
  size_t tail = 0;
  if (std::memchr(start, kCarriageReturn, block_size) != nullptr) {
    const LineScan scan = ScanLines(std::string_view(start, block_size), tallies_, &shape_cache_);
    lines_ += scan.lines;
    uneven_buckets_ |= scan.uneven_buckets;
    if (scan.overflowed) {
      overflowed_ = true;
      return;
    }
    line_end_open_ = scan.line_end_open;
    tail = scan.tail;
  }
  KeepUnfinished(std::string_view(start + tail, block_size - tail));
}

void LogReader::KeepUnfinished(std::string_view line) {
  const size_t kept = std::min(line.size(), kUnfinishedCapacity);
  char* const front = buffer_->read_area() - kept;
  std::memmove(front, line.data(), kept);
  std::memset(front - kScanSlackBefore, 0, kScanSlackBefore);
  unfinished_size_ = kept;
}

void LogReader::Continue(uint64_t lines, std::string_view unfinished, bool line_end_open) {
  lines_ += lines;
  KeepUnfinished(unfinished);
  line_end_open_ = line_end_open;
}

void LogReader::Finish() {
  if (finished_ || overflowed_) return;
  finished_ = true;
  // Every line counted so far was ended by a carriage return.
  line_feeds_only_ = line_feed_seen_ && lines_ == 0;
  // Every byte before the log's end is in a counted line or the unfinished
  // one, whichever reader counted it.
  empty_ = lines_ == 0 && unfinished_size_ == 0;
  if (unfinished_size_ > 0 || lines_ == 0) TakeUnfinishedLine();
}

bool LogReader::ended() const { return ended_; }

uint64_t LogReader::lines() const { return lines_; }

bool LogReader::line_feeds_only() const { return line_feeds_only_; }

bool LogReader::empty() const { return empty_; }

bool LogReader::overflowed() const { return overflowed_; }

uint32_t LogReader::uneven_buckets() const { return uneven_buckets_; }

std::string_view LogReader::unfinished() const {
  return {buffer_->read_area() - unfinished_size_, unfinished_size_};
}

bool LogReader::line_end_open() const { return line_end_open_; }

void LogReader::TakeUnfinishedLine() {
  ++lines_;
  const std::string_view line(buffer_->read_area() - unfinished_size_,
                              std::min(unfinished_size_, kTransferLineCapacity));
  const std::optional<TransferEntry> entry = ExamineTransferLine(line);
  if (entry && !TallyTransfer(tallies_, *entry)) overflowed_ = true;
  unfinished_size_ = 0;
}

}  // namespace moltar
