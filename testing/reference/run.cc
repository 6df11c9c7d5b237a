// The reference of a whole run (see run.h).
#include "reference/run.h"

#include "reference/log.h"
#include "reference/parameters.h"
#include "reference/report.h"

namespace moltar::reference {

std::string BoardTitle(std::string_view record) {
  // Unsigned, so that a length byte of 200 is cut to 40 rather than turning negative where char is
  // signed. The read needs a record longer than kTitleOffset, which Run ensures by its size check.
  const auto length = static_cast<unsigned char>(record[kTitleOffset]);
  return std::string(record.substr(kTitleOffset + 1, length < 40 ? length : 40));
}

Outcome Run(const std::vector<std::string>& arguments, const FileReader& read_file) {
  Outcome outcome;
  const std::vector<std::string> words = Words(arguments);
  if (words.size() < kParameterCount) {  // the usage message
    outcome.exit_code = kExitUsage;
    return outcome;
  }
  const Parameters parameters = Capture(words);

  // The board file is checked in full before the log is read, so a short board file together with
  // a missing log exits with kExitShortBoardFile.
  const std::optional<std::string> board = read_file(BoardFileName(parameters));
  if (!board) {
    outcome.exit_code = kExitFileNotFound;
    return outcome;
  }
  if (board->size() < kRecordSize) {
    outcome.exit_code = kExitShortBoardFile;
    return outcome;
  }
  const std::string title = BoardTitle(*board);

  const std::optional<std::string> log = read_file(parameters.log_name);
  if (!log) {
    outcome.exit_code = kExitFileNotFound;
    return outcome;
  }
  const Tallies tallies = TallyLog(*log);
  // Set before the overflow test, so an overflowing run still reports its line count, though it
  // has no reports.
  outcome.lines = tallies.lines;
  if (tallies.overflowed) {
    outcome.exit_code = kExitOverflow;
    return outcome;
  }

  const std::array<Figures, kBucketCount> figures = FinishTallies(tallies);
  // Both passes draw from the same figures, and the .ans file must come first because reports
  // keeps the order of writing.
  outcome.reports.emplace_back(AnsFileName(parameters),
                               ReportText(Pass::kAns, parameters, title, figures));
  outcome.reports.emplace_back(AscFileName(parameters),
                               ReportText(Pass::kAsc, parameters, title, figures));
  return outcome;
}

}  // namespace moltar::reference
