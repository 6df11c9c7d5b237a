/*
 * Tallies one log with ReadLog and writes the rendered figures only after the reading, closing
 * included, has succeeded.
 */
#include "run/figures_request.h"

#include <optional>
#include <string>

#include "report/figures_json.h"
#include "run/diagnostics.h"
#include "run/error_number.h"
#include "run/log_reading.h"
#include "stats/tally.h"

namespace moltar {

int ReportFigures(const RequestCall& call) {
  const std::string& name = call.words.front();
  TallySet tallies;
  LogCounts counts;
  // A false from here makes ReadLog fail with kBreakExitCode; the line count it is given is not
  // needed.
  const auto after_block = [&](uint64_t) { return !call.console.BreakRequested(); };
  if (const std::optional<LogFailure> failure =
          ReadLog(call.disk, name, &tallies, &counts, after_block)) {
    // A break arrives as a failure too, but ends without a failure line.
    if (failure->error.number == kBreakExitCode) return kBreakExitCode;
    call.console.WriteStandardError(FailureLine(LogStepDoing(failure->step), name, failure->error));
    return failure->error.number;
  }
  for (const std::string& warning : LogWarnings(name, counts)) {
    call.console.WriteStandardError(warning);
  }
  const TallyFigures figures = FinishTallies(tallies);
  // The figures are passed by pointer to locals, so they must be rendered before this function
  // returns.
  return WriteRequestOutput(
      call.console, RenderFiguresJson({name, counts.lines, counts.transfers, &tallies, &figures}));
}

}  // namespace moltar
