// Reading the transfer log through the disk: the one loop that the run and
// the --figures request share, so that both read the same lines by the same
// rules at the same speed.
//
// The log is opened for reading, read block by block into the log scanner,
// which tallies each admitted line, finished and closed. After each block
// the caller sees the lines read so far and may stop the reading there (a
// break request): the reading then fails as a read that a break cut short,
// with kBreakExitCode. A failure names the step that failed; the counts'
// lines are those read up to it whatever the outcome, the rest of the counts
// only after a whole reading.
#ifndef MOLTAR_RUN_LOG_READING_H_
#define MOLTAR_RUN_LOG_READING_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Called after each block with the lines read so far; false stops the
// reading.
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

}  // namespace moltar

#endif  // MOLTAR_RUN_LOG_READING_H_
