// Reading the transfer log through the disk: the one loop that the run and
// the --figures request share, so that both read the same lines by the same
// rules at the same speed, with one thread or several.
//
// The log is opened for reading, read into the log reader, which tallies
// each admitted line, finished and closed. After each block the caller sees
// the lines read so far and may stop the reading there (a break request):
// the reading then fails as a read that a break cut short, with
// kBreakExitCode. A failure names the step that failed; the counts' lines
// are those read up to it whatever the outcome, the rest of the counts only
// after a whole reading.
//
// Guarantees: whatever the log and however many threads read it, the
// tallies, the line count, the Ctrl-Z that ends the log, the overflow (205)
// and its line, and a read error with its line count come out exactly as
// reading the log from its start, block after block, with one thread would
// give them. A FIFO, a pipe and a regular file below kThreadedLogSize are
// read that way, on the calling thread (where a read may wait, and tells the
// caller first); a bigger regular file is read by the disk's reader threads
// in blocks of at most kThreadBlockSize, at most twice as many blocks in
// flight as threads.
#ifndef MOLTAR_RUN_LOG_READING_H_
#define MOLTAR_RUN_LOG_READING_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "input/transfer_log.h"
#include "run/diagnostics.h"
#include "run/disk.h"
#include "stats/tally.h"

namespace moltar {

enum class LogStep { kOpen, kRead, kTally, kClose };

struct LogFailure {
  LogStep step = LogStep::kOpen;
  FileError error;
};

// What the step was doing, for its failure's line: "cannot open the log",
// "cannot read the log", "cannot tally the log".
std::string_view LogStepDoing(LogStep step);

// Called on the calling thread after each block read in order, and at least
// every 20 ms while threads read, with the lines read so far; false stops
// the reading.
using AfterLogBlock = std::function<bool(uint64_t lines)>;

// Called before a read waits for data (a FIFO whose writer is idle), and
// again after a wait cut short for the screen, with the lines read so far.
using BeforeLogWait = std::function<void(uint64_t lines)>;

// Reads the log `name` to its end (a Ctrl-Z or its physical end) into
// *tallies; nothing when it was read whole. A byte sum beyond the range of a
// real stops it at that line with error 205, in the step kTally.
std::optional<LogFailure> ReadLog(Disk& disk, const std::string& name, TallySet* tallies,
                                  LogCounts* counts, const AfterLogBlock& after_block,
                                  const BeforeLogWait& before_wait = {});

// The size from which a log is read on threads (on four processors, a
// 16 MiB log took 0.81 of one thread's time, a 32 MiB one 0.52, an 8 MiB one
// the same time), and the size of their blocks: a log's size over four
// blocks a thread, a multiple of kLogBlockSize from kLeastThreadBlockSize
// to kThreadBlockSize.
inline constexpr uint64_t kThreadedLogSize = uint64_t{16} << 20;
inline constexpr uint64_t kLeastThreadBlockSize = uint64_t{1} << 20;
inline constexpr uint64_t kThreadBlockSize = uint64_t{16} << 20;

// ReadLog's reading of the open `log` into `reader`, which tallies into
// `tallies`, up to its physical end, a Ctrl-Z or an overflow; the caller
// calls Finish. Calls `keep_going` on the calling thread after each read and
// at least every 20 ms while threads read; a false from it ends the reading
// at once with kBreakExitCode. A read error ends it with that error, the
// line count where one thread would have stopped.
FileError ReadLogBlocks(Disk& disk, ReadFile& log, LogReader* reader, TallySet* tallies,
                        const std::function<bool()>& keep_going);

}  // namespace moltar

#endif  // MOLTAR_RUN_LOG_READING_H_
