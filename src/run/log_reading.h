// Reading the transfer log into the log reader, with one thread or several.
//
// Guarantees: whatever the log and however many threads read it, the
// tallies, the line count, the Ctrl-Z that ends the log, the overflow (205)
// and its line, and a read error with its line count come out exactly as
// reading the log from its start, block after block, with one thread would
// give them. A FIFO, a pipe and a regular file below kThreadedLogSize are
// read that way, on the calling thread; a bigger regular file is read by
// the disk's reader threads in blocks of at most kThreadBlockSize, at most
// twice as many blocks in flight as threads. The reading stops within a tick when
// `keep_going` says so.
#ifndef MOLTAR_RUN_LOG_READING_H_
#define MOLTAR_RUN_LOG_READING_H_

#include <cstdint>
#include <functional>

#include "input/transfer_log.h"
#include "run/disk.h"
#include "stats/tally.h"

namespace moltar {

// The size from which a log is read on threads (on four processors, a
// 16 MiB log took 0.81 of one thread's time, a 32 MiB one 0.52, an 8 MiB one
// the same time), and the size of their blocks: a log's size over four
// blocks a thread, a multiple of kLogBlockSize from kLeastThreadBlockSize
// to kThreadBlockSize.
inline constexpr uint64_t kThreadedLogSize = uint64_t{16} << 20;
inline constexpr uint64_t kLeastThreadBlockSize = uint64_t{1} << 20;
inline constexpr uint64_t kThreadBlockSize = uint64_t{16} << 20;

// Reads `log` into `scanner`, which tallies into `tallies`, up to its
// physical end, a Ctrl-Z or an overflow; the caller calls Finish. Calls
// `keep_going` on the calling thread after each read and at least every
// 20 ms while threads read; a false from it ends the reading at once with
// kBreakExitCode. A read error ends it with that error, the line count
// where one thread would have stopped.
FileError ReadLog(Disk& disk, ReadFile& log, LogScanner* scanner, TallySet* tallies,
                  const std::function<bool()>& keep_going);

}  // namespace moltar

#endif  // MOLTAR_RUN_LOG_READING_H_
