// The lines for the sysop on the standard error stream: why a run failed,
// and warnings about input that gives a misleading table.
//
// Nothing here decides a fact: whether a colour word is a colour, whether
// the background goes into the escape texts as typed, whether the pause word
// looks mistyped, how the log read, are asked of the rules that own them
// (colour.h, parameters.h, the log reader's counts); this only puts them
// into words. Every line begins with "moltar: " and has no line end. A run
// whose input raises nothing gets no line at all.
#ifndef MOLTAR_RUN_DIAGNOSTICS_H_
#define MOLTAR_RUN_DIAGNOSTICS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/disk.h"
#include "run/parameters.h"

namespace moltar {

// A word from the command line in quotation marks, as typed but for what
// ShownName escapes: "red".
std::string QuotedWord(std::string_view word);

// "moltar: cannot open the log NAME: REASON (HINT)": `doing` says what was
// being done ("cannot open the log"), `name` the file as the run named it,
// which the error's own opened name replaces when it has one. Without a
// reason the error number's meaning stands in for it.
std::string FailureLine(std::string_view doing, std::string_view name, const FileError& error);

// A request whose output could not be written: "moltar: write error: No
// space left on device".
std::string WriteErrorLine(const FileError& error);

// A transcript that could not be written, once: the run goes on without it.
std::string TranscriptFailureLine(const FileError& error);

// The refusal of a short command line: how many words came, and where the
// 22 are explained.
std::string UsageLine(size_t words);

// The warnings about the parameters: each parameter divided at its blanks
// (`divided`, as DividedParameters found them), a report name that ends in a
// directory, each colour word that is no colour, a background above 7 or
// kept as typed, a pause word that looks like /yes and is not.
std::vector<std::string> ParameterWarnings(const RunParameters& parameters,
                                           const std::vector<DividedParameter>& divided);

// What the reading of the log found, for its warnings and the summary.
struct LogCounts {
  uint64_t lines = 0;            // lines read, as the progress line shows them
  int64_t transfers = 0;         // lines that counted
  bool line_feeds_only = false;  // line feeds but no carriage return
  bool empty = false;            // no character before the log's end
};

// A log of this many lines, none of which counted, draws a warning.
inline constexpr uint64_t kManyLines = 10;

// The warnings about a log read to its end: an empty log, line feeds
// without carriage returns, or many lines and none counted.
std::vector<std::string> LogWarnings(std::string_view log_name, const LogCounts& counts);

// "5 lines read, 3 transfers counted"; an empty log has 0 lines, though the
// progress line counts its one empty line.
std::string SummaryLine(const LogCounts& counts);

// The board directory with the separator it lacks, or empty when it ends
// with one already: the platform's own, or '/' on Windows for a word
// written with slashes only.
std::string WithFinalSeparator(std::string_view board_directory);

// Why a run ended at the prompt without a break: the keys ran out before
// an Esc came, as in a nightly job that forgot to pipe it in.
std::string EndOfKeysLine();

// The hint for a board file not found under a directory word without its
// final separator: the word as it should have been.
std::string FinalSeparatorHint(std::string_view corrected_directory);

}  // namespace moltar

#endif  // MOLTAR_RUN_DIAGNOSTICS_H_
