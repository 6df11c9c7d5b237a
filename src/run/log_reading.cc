// The log reading: the scanner reads straight into its own padded buffer, so
// no byte of the log is copied on its way to the block scanner.
#include "run/log_reading.h"

#include <memory>
#include <span>

#include "input/transfer_log.h"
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
  const LogScanner& scanner;
  const BeforeLogWait& before_wait;

  CountBeforeWait(const LogScanner& counted, const BeforeLogWait& notice)
      : scanner(counted), before_wait(notice) {}
  void BeforeWait() override { before_wait(scanner.lines()); }
};

}  // namespace

std::optional<LogFailure> ReadLog(Disk& disk, const std::string& name, TallySet* tallies,
                                  LogCounts* counts, const AfterLogBlock& after_block,
                                  const BeforeLogWait& before_wait) {
  std::unique_ptr<ReadFile> log;
  if (FileError error = disk.OpenLog(name, &log)) return LogFailure{LogStep::kOpen, error};
  LogScanner scanner(tallies);
  CountBeforeWait count_before_wait(scanner, before_wait);
  if (before_wait) log->SetWaitNotice(&count_before_wait);
  while (!scanner.ended() && !scanner.overflowed()) {
    size_t got = 0;
    const std::span<char> area = scanner.ReadArea();
    if (FileError error = log->Read(area.data(), area.size(), &got)) {
      counts->lines = scanner.lines();
      return LogFailure{LogStep::kRead, error};
    }
    if (got == 0) break;
    scanner.TakeRead(got);
    if (!after_block(scanner.lines())) {
      counts->lines = scanner.lines();
      return LogFailure{LogStep::kRead, FileError(kBreakExitCode)};
    }
  }
  scanner.Finish();
  counts->lines = scanner.lines();
  if (scanner.overflowed()) {
    FileError overflow(kRealOverflow);
    overflow.reason = "at line " + std::to_string(scanner.lines()) +
                      " a byte total goes beyond the largest number the tallies hold";
    return LogFailure{LogStep::kTally, overflow};
  }
  if (FileError error = log->Close()) return LogFailure{LogStep::kClose, error};
  counts->transfers = CountedTransfers(*tallies);
  counts->line_feeds_only = scanner.line_feeds_only();
  counts->empty = scanner.empty();
  return std::nullopt;
}

}  // namespace moltar
