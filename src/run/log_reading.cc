// Reading the transfer log, with one thread or several.
//
// The log reader reads straight into its own padded buffer, so no byte of the
// log is copied on its way to the block scanner.
//
// Design: one thread reads the log as it comes, a block into the log
// reader's buffer at a time. A big regular file is cut into blocks instead
// (four a thread, 1 to 16 MiB), and each reader thread reads a block on its own
// into a LogReader and tallies of its own, from the first line that
// starts in the block: after its first carriage return (and the line feed
// right after it), or at its start when the byte before it is a carriage
// return. What comes before that - the end of the line open at the block's
// start - is kept as the block's head, cut to the characters a line keeps;
// what comes after the last line end is its tail. The calling thread merges
// the blocks in the log's order into the run's log reader and tallies:
//
//   for each block, in order:
//       if the block was read whole, in lines, and the log has a line by now:
//           feed the head                  # ends the open line, by the rules
//           if every bucket merges exactly (MergesExactly, stats/tally.h):
//               add its tallies, count its lines, its tail is the open line
//               next block
//           read the rest of the block again, in order, from its first line
//       else: read the block again, in order, from its start
//
// So a block is read again in order wherever its own reading cannot stand
// for the log's: a read that failed or came up short (the error, its line
// count and a shorter file come out of that reading as one thread meets them),
// a Ctrl-Z, an overflow, no line end in its first read, a count that is
// negative or not whole, or sums that leave the exact range. A log read
// again is read in the same pieces one thread reads it in (never across a
// multiple of kLogBlockSize), so a read error falls in the same piece.
// Bytes the file gained after it was opened are read in order at the end.
#include "run/log_reading.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "input/line_rules.h"
#include "input/line_scan.h"
#include "run/error_number.h"

namespace moltar {

std::string_view LogStepDoing(LogStep step) {
  switch (step) {
    case LogStep::kOpen:
      return "cannot open the log";
    case LogStep::kTally:
      return "cannot tally the log";
    case LogStep::kRead:
    case LogStep::kClose:
      break;
  }
  return "cannot read the log";
}

namespace {

// Hands a read's notice of a wait on to the caller, with the count so far.
struct CountBeforeWait final : WaitNotice {
  const LogReader& reader;
  const BeforeLogWait& before_wait;

  CountBeforeWait(const LogReader& counted, const BeforeLogWait& notice)
      : reader(counted), before_wait(notice) {}
  void BeforeWait() override { before_wait(reader.lines()); }
};

// The size of the read from `offset`: never past `end` nor across a
// multiple of kLogBlockSize, where one thread's reads of a regular file end.
size_t PieceSize(uint64_t offset, uint64_t end) {
  return static_cast<size_t>(std::min(end, (offset / kLogBlockSize + 1) * kLogBlockSize) - offset);
}

// What a reader thread learnt of one block of the log, and the log reader it
// read it with (kept from block to block of the slot).
struct BlockSummary {
  BlockSummary() : reader(&tallies) {}
  TallySet tallies;
  LogReader reader;
  // The block was read to its end in lines: its reading stands for the
  // log's where its sums merge exactly. Otherwise it is read again in order.
  bool usable = false;
  // The end of the line open at the block's start: as many characters as a
  // line keeps, then its line end (empty when a line starts the block).
  std::array<char, kTransferLineCapacity + 3> head{};
  size_t head_size = 0;
  // Where the first line that starts in the block begins.
  uint64_t body_start = 0;
  uint64_t lines = 0;
  uint32_t uneven_buckets = 0;
  // The first characters of the line open at the block's end, and whether
  // the block ends right after a carriage return.
  std::array<char, kTransferLineCapacity + 1> tail{};
  size_t tail_size = 0;
  bool line_end_open = false;
};

// Reads the block [begin, end) of `log` on its own into *out, until `stop`.
void ReadBlock(ReadFile& log, uint64_t begin, uint64_t end, const std::atomic<bool>& stop,
               BlockSummary* out) {
  LogReader& reader = out->reader;
  out->usable = false;
  out->head_size = 0;
  out->tallies = TallySet{};
  reader.Restart();
  char* const area = reader.ReadArea().data();
  char before = 0;
  size_t got = 0;
  if (begin > 0 && (log.ReadAt(begin - 1, &before, 1, &got) || got != 1)) return;
  if (log.ReadAt(begin, area, PieceSize(begin, end), &got) || got == 0) return;
  // Where the first line that starts in the block begins.
  size_t start = 0;
  if (begin > 0 && before == kCarriageReturn) {
    if (area[0] == kLineFeed) {
      out->head[out->head_size++] = kLineFeed;
      start = 1;
    }
  } else if (begin > 0) {
    const void* found = std::memchr(area, kCarriageReturn, got);
    if (found == nullptr) return;
    const size_t line_end = static_cast<size_t>(static_cast<const char*>(found) - area);
    // Whether a line feed follows is for the next read to say.
    if (line_end + 1 == got) return;
    out->head_size = std::min(line_end, out->head.size() - 2);
    std::memcpy(out->head.data(), area, out->head_size);
    out->head[out->head_size++] = kCarriageReturn;
    start = line_end + 1;
    if (area[start] == kLineFeed) {
      out->head[out->head_size++] = kLineFeed;
      ++start;
    }
  }
  if (std::memchr(area, kCtrlZ, start) != nullptr) return;
  std::memmove(area, area + start, got - start);
  reader.TakeRead(got - start);
  out->body_start = begin + start;
  for (uint64_t offset = begin + got; offset < end;) {
    if (reader.ended() || reader.overflowed() || stop.load(std::memory_order_relaxed)) return;
    if (log.ReadAt(offset, area, PieceSize(offset, end), &got) || got == 0) return;
    reader.TakeRead(got);
    offset += got;
  }
  if (reader.ended() || reader.overflowed()) return;
  out->usable = true;
  out->lines = reader.lines();
  out->uneven_buckets = reader.uneven_buckets();
  const std::string_view tail = reader.unfinished();
  out->tail_size = tail.size();
  std::memcpy(out->tail.data(), tail.data(), tail.size());
  out->line_end_open = reader.line_end_open();
}

// How one reading of the log ended, beyond its error.
struct Reading {
  ReadFile& log;
  LogReader* reader;
  const std::function<bool()>& keep_going;
  bool at_end = false;   // the physical end was met
  bool stopped = false;  // keep_going said no
  FileError error;

  bool Done() const {
    return at_end || stopped || error || reader->ended() || reader->overflowed();
  }

  // Reads [from, to) of the log in order into the log reader, until Done.
  void InOrder(uint64_t from, uint64_t to) {
    for (uint64_t offset = from; offset < to && !Done();) {
      const std::span<char> area = reader->ReadArea();
      size_t got = 0;
      error = log.ReadAt(offset, area.data(), PieceSize(offset, to), &got);
      if (error) return;
      if (got == 0) {
        at_end = true;
        return;
      }
      reader->TakeRead(got);
      offset += got;
      stopped = !keep_going();
    }
  }
};

// Merges the block into the reading, or reads it again in order where its
// own reading cannot stand for the log's.
void TakeBlock(const BlockSummary& block, bool first, uint64_t begin, uint64_t end,
               TallySet* tallies, Reading* reading) {
  LogReader& reader = *reading->reader;
  uint64_t again_from = begin;
  if (block.usable && (first ? block.lines > 0 : reader.lines() > 0)) {
    reader.Feed(std::string_view(block.head.data(), block.head_size));
    again_from = block.body_start;
    bool exact = !reader.overflowed() && reader.unfinished().empty();
    for (size_t b = 0; b < kBucketCount && exact; ++b) {
      exact = MergesExactly(tallies->buckets[b], block.tallies.buckets[b],
                            (block.uneven_buckets >> b & 1) == 0);
    }
    if (exact) {
      for (size_t b = 0; b < kBucketCount; ++b) {
        MergeTally(block.tallies.buckets[b], &tallies->buckets[b]);
      }
      reader.Continue(block.lines, std::string_view(block.tail.data(), block.tail_size),
                      block.line_end_open);
      return;
    }
    if (reader.overflowed()) return;
  }
  reading->InOrder(again_from, end);
}

}  // namespace

FileError ReadLogBlocks(Disk& disk, ReadFile& log, LogReader* reader, TallySet* tallies,
                        const std::function<bool()>& keep_going) {
  const Disk::ReaderThreads plan = disk.LogReaderThreads();
  const size_t threads = plan.block_size != 0 ? std::max<size_t>(plan.count, 2) : plan.count;
  uint64_t size = 0;
  const bool positional = log.Positional(&size);
  uint64_t block_size = plan.block_size;
  if (block_size == 0) {
    block_size = size / (4 * std::max<size_t>(threads, 1)) / kLogBlockSize * kLogBlockSize;
    block_size = std::clamp(block_size, kLeastThreadBlockSize, kThreadBlockSize);
  }
  const uint64_t least = plan.block_size != 0 ? block_size + 1 : kThreadedLogSize;
  if (threads < 2 || !positional || size < least) {
    while (!reader->ended() && !reader->overflowed()) {
      size_t got = 0;
      const std::span<char> area = reader->ReadArea();
      if (FileError error = log.Read(area.data(), area.size(), &got)) return error;
      if (got == 0) break;
      reader->TakeRead(got);
      if (!keep_going()) return kBreakExitCode;
    }
    return kNoError;
  }
  Reading reading{log, reader, keep_going, false, false, kNoError};
  std::atomic<bool> stop{false};
  Disk::Jobs jobs;
  jobs.count = static_cast<size_t>((size + block_size - 1) / block_size);
  jobs.threads = std::min(threads, jobs.count);
  jobs.ahead = 2 * jobs.threads;
  std::vector<BlockSummary> slots(jobs.ahead);
  const auto block_end = [&](size_t job) { return std::min((job + 1) * block_size, size); };
  jobs.run = [&](size_t job) {
    ReadBlock(log, job * block_size, block_end(job), stop, &slots[job % jobs.ahead]);
  };
  jobs.take = [&](size_t job) {
    TakeBlock(slots[job % jobs.ahead], job == 0, job * block_size, block_end(job), tallies,
              &reading);
    if (!reading.Done()) reading.stopped = !keep_going();
    if (reading.Done()) stop = true;
    return !reading.Done();
  };
  jobs.tick = [&] {
    reading.stopped = !keep_going();
    if (reading.stopped) stop = true;
    return !reading.stopped;
  };
  disk.RunReaders(jobs);
  // What the file gained since it was opened.
  reading.InOrder(size, UINT64_MAX);
  if (reading.stopped) return kBreakExitCode;
  return reading.error;
}

std::optional<LogFailure> ReadLog(Disk& disk, const std::string& name, TallySet* tallies,
                                  LogCounts* counts, const AfterLogBlock& after_block,
                                  const BeforeLogWait& before_wait) {
  std::unique_ptr<ReadFile> log;
  if (FileError error = disk.OpenLog(name, &log)) return LogFailure{LogStep::kOpen, error};
  LogReader reader(tallies);
  CountBeforeWait count_before_wait(reader, before_wait);
  if (before_wait) log->SetWaitNotice(&count_before_wait);
  const FileError read =
      ReadLogBlocks(disk, *log, &reader, tallies, [&] { return after_block(reader.lines()); });
  if (read) {
    counts->lines = reader.lines();
    return LogFailure{LogStep::kRead, read};
  }
  reader.Finish();
  counts->lines = reader.lines();
  if (reader.overflowed()) {
    FileError overflow(kRealOverflow);
    overflow.reason = "at line " + std::to_string(reader.lines()) +
                      " a byte total goes beyond the largest number the tallies hold";
    return LogFailure{LogStep::kTally, overflow};
  }
  if (FileError error = log->Close()) return LogFailure{LogStep::kClose, error};
  counts->transfers = CountedTransfers(*tallies);
  counts->line_feeds_only = reader.line_feeds_only();
  counts->empty = reader.empty();
  return std::nullopt;
}

}  // namespace moltar
