// The transfer log reader.
//
// Design: the reader's loop reads a line, counts it, examines it and repeats
// until the log is at its end. That loop reads one line more than there are
// carriage returns exactly when something follows the last line end (or the
// log is empty), so the line count of a log is the number of its carriage
// returns, plus one for a non-empty unfinished last line, and at least one.
// LogScanner keeps that count across blocks without ever holding more than
// one line: the block scanner (line_scan.h) takes every line that ends
// inside a block; the start of the line that runs past a block's end is
// carried, cut to 80 characters, into the next block, where its end is found
// with FindLineEnd; a carriage return at the very end of a block leaves open
// whether a line feed follows, which the next block decides. Finish takes
// the last, unfinished line.
#include "input/transfer_log.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "input/line_scan.h"

namespace moltar {

LogScanner::LogScanner(TallySet* tallies) : tallies_(tallies) {}

void LogScanner::Feed(std::string_view block) {
  if (ended_ || overflowed_ || finished_ || block.empty()) return;
  if (lines_ == 0 && !line_feed_seen_) {
    // No carriage return so far: is there a line feed before any Ctrl-Z?
    const void* line_feed = std::memchr(block.data(), kLineFeed, block.size());
    if (line_feed != nullptr) {
      const size_t before = static_cast<size_t>(static_cast<const char*>(line_feed) - block.data());
      line_feed_seen_ = std::memchr(block.data(), kCtrlZ, before) == nullptr;
    }
  }
  if (line_end_open_) {
    line_end_open_ = false;
    if (block.front() == kLineFeed) block.remove_prefix(1);
  }
  if (carry_size_ > 0) {
    const size_t end = FindLineEnd(block);
    CarryLinePart(block.substr(0, end));
    if (end == block.size()) return;
    if (block[end] == kCtrlZ) {
      ended_ = true;
      return;
    }
    TakeCarriedLine();
    if (overflowed_) return;
    block.remove_prefix(end + 1);
    if (block.empty()) {
      line_end_open_ = true;
      return;
    }
    if (block.front() == kLineFeed) block.remove_prefix(1);
  }
  const LineScan scan = ScanLines(block, tallies_, &shapes_);
  lines_ += scan.lines;
  if (scan.overflowed) {
    overflowed_ = true;
    return;
  }
  line_end_open_ = scan.line_end_open;
  CarryLinePart(block.substr(scan.tail, scan.end - scan.tail));
  ended_ = scan.ctrl_z;
}

void LogScanner::Finish() {
  if (finished_ || overflowed_) return;
  finished_ = true;
  // Every line counted so far was ended by a carriage return.
  line_feeds_only_ = line_feed_seen_ && lines_ == 0;
  if (carry_size_ > 0 || lines_ == 0) TakeCarriedLine();
}

bool LogScanner::ended() const { return ended_; }

uint64_t LogScanner::lines() const { return lines_; }

bool LogScanner::line_feeds_only() const { return line_feeds_only_; }

bool LogScanner::overflowed() const { return overflowed_; }

void LogScanner::TakeCarriedLine() {
  ++lines_;
  const std::optional<TransferEntry> entry =
      ExamineTransferLine(std::string_view(carry_, carry_size_));
  if (entry && !TallyTransfer(tallies_, *entry)) overflowed_ = true;
  carry_size_ = 0;
}

void LogScanner::CarryLinePart(std::string_view part) {
  const size_t taken = std::min(part.size(), kTransferLineCapacity - carry_size_);
  std::memcpy(carry_ + carry_size_, part.data(), taken);
  carry_size_ += taken;
}

}  // namespace moltar
