// The diagnostics' wording. A word from the command line is quoted as typed,
// so that a stray character shows; a count is written in digits. Every name,
// word and reason from outside goes through ShownName, so that no line holds
// a control character whatever the file system or the command line gave; a
// command for the sysop to paste takes each name as one shell word, and is
// left out where a name cannot be one.
#include "run/diagnostics.h"

#include <optional>

#include "colour/colour.h"
#include "report/report.h"
#include "run/error_number.h"
#include "run/file_names.h"
#include "text/shown_name.h"

namespace moltar {
namespace {

// The board's meaning of an error number, for a failure the system gave no
// words for.
std::string ErrorMeaning(int number) {
  // Used only when the failure carries no reason of its own. A number without a case keeps its
  // digits in the message, so it can still be looked up.
  switch (number) {
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "no free file handle";
    case kAccessDenied:
      return "access denied";
    case kDiskReadError:
      return "read failure";
    case kDiskWriteError:
      return "write failure";
    case kWriteProtected:
      return "write-protected";
    case kGeneralFailure:
      return "device failure";
    default:
      return "error " + std::to_string(number);
  }
}

// The system's words for a failure, or the number's own meaning, shown
// as one line of printable text.
std::string Reason(const FileError& error) {
  // ShownName is applied to whichever text is chosen, so callers can add the result to a line as
  // it is.
  return ShownName(error.reason.empty() ? ErrorMeaning(error.number) : error.reason);
}

// Only a count of exactly 1 takes the singular: "1 line", but "0 lines" and "2 lines".
std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string QuotedWord(std::string_view word) { return "\"" + ShownName(word) + "\""; }

// The name the system was really asked to open, when the error records one, takes the place of the
// caller's name. A plain a.log with no reason and kFileNotFound gives "moltar: ", the doing words,
// then "a.log: file not found". The doing words are not passed through ShownName, so they must be
// fixed program text.
std::string FailureLine(std::string_view doing, std::string_view name, const FileError& error) {
  std::string line = "moltar: " + std::string(doing) + " ";
  line += ShownName(error.opened_name.empty() ? name : error.opened_name);
  line += ": " + Reason(error);
  if (!error.hint.empty()) line += " (" + ShownName(error.hint) + ")";
  return line;
}

// Takes only the reason: a hint or opened name in the error does not appear in this line.
std::string WriteErrorLine(const FileError& error) {
  return "moltar: write error: " + Reason(error);
}

std::string TranscriptFailureLine(const FileError& error) {
  return "moltar: cannot write the transcript to standard output: " + Reason(error) +
         " (the run goes on without it)";
}

std::string UsageLine(size_t words) {
  return "moltar: " + Counted(words, "parameter", "parameters") + " given, " +
         std::to_string(kParameterCount) + " needed (moltar --help lists them)";
}

// Collects the warnings and changes nothing; an empty list means there is nothing to say. Divided
// words come first because they shift the parameters after them, so a later warning about a colour
// or the pause word may be only a result of that.
std::vector<std::string> ParameterWarnings(const RunParameters& parameters,
                                           const std::vector<DividedParameter>& divided) {
  std::vector<std::string> warnings;
  for (const DividedParameter& parameter : divided) {
    warnings.push_back(
        "moltar: warning: parameter " + std::to_string(parameter.first) + " " +
        QuotedWord(parameter.text) + " became " + std::to_string(parameter.words) +
        " parameters, so every one after it moved along: words are divided at blanks, "
        "quotation marks or not; name the file without a blank (a link to it, or on Windows "
        "its short name, as dir /x shows it)");
  }
  // With a report name of out/ the files would be out/.ans and out/.asc, and the line suggests
  // out/stats. The endings come from ReportEnding, so the warning names the same files as the rest
  // of the program.
  if (EndsInDirectorySeparator(parameters.report_base_name)) {
    const std::string base = ShownName(parameters.report_base_name);
    warnings.push_back("moltar: warning: the report name (parameter 3) \"" + base + "\"" +
                       " ends in a directory, so the reports are " + base +
                       std::string(ReportEnding(ReportPass::kAns)) + " and " + base +
                       std::string(ReportEnding(ReportPass::kAsc)) +
                       ", named by their endings alone: add a name, such as " + base + "stats");
  }
  // Three parameters come before the colours, so role 1 is parameter 4 at index 0 and role 17 is
  // parameter 20 at index 16.
  for (int role = 1; role <= kColourRoleCount; ++role) {
    const std::string& word = parameters.colour_params[static_cast<size_t>(role - 1)];
    if (IsColourText(word)) continue;
    warnings.push_back("moltar: warning: colour " + std::to_string(role) + " (parameter " +
                       std::to_string(role + 3) + ", " + std::string(ColourRoleName(role)) +
                       ") is " + QuotedWord(word) +
                       ", not a number 0 to 15: that element keeps the colour before it");
  }
  if (BackgroundFallsBackToBlack(parameters.background_param)) {
    warnings.push_back("moltar: warning: the background (parameter 21) " +
                       QuotedWord(parameters.background_param) +
                       " is above 7, so the background is black (8 to 15 would be a bright "
                       "background, which no PC screen shows)");
  }
  // A bad colour word leaves an element's colour unchanged, but a bad background word ends up in
  // the file itself, so this warning describes a different result.
  if (BackgroundKeptAsTyped(parameters.background_param)) {
    warnings.push_back("moltar: warning: the background (parameter 21) " +
                       QuotedWord(parameters.background_param) +
                       " is not a number 0 to 7: it is written into the .ans file's escape "
                       "texts as typed");
  }
  if (PauseSwitchMistyped(parameters)) {
    warnings.push_back("moltar: warning: the pause word (parameter 22) " +
                       QuotedWord(parameters.pause_switch) +
                       " is not /yes: no pause code is written (only /yes, in lower case and "
                       "with its slash, asks for it)");
  }
  return warnings;
}

// Gives at most one warning, the most direct cause first. An empty log or one read as a single
// line would also count no transfers, and the later messages would only hide the reason.
std::vector<std::string> LogWarnings(std::string_view log_name, const LogCounts& counts) {
  std::vector<std::string> warnings;
  const std::string name = ShownName(log_name);
  if (counts.empty) {
    warnings.push_back("moltar: warning: the log " + name +
                       " is empty, so the table shows no transfers");
  } else if (counts.line_feeds_only) {
    // The shell receives s/$/\r/, the doubled backslash being C++ spelling. This word is used
    // below without a check, so it must stay one that ShellWord accepts.
    const std::optional<std::string> script = ShellWord("s/$/\\r/");
    const std::optional<std::string> from = ShellWord(log_name);
    // The output needs a name of its own, because the shell empties the target of > before sed
    // reads its input. Both words are made from the raw log name, not the shown one, since the
    // command has to reach the real file.
    const std::optional<std::string> to = ShellWord(std::string(log_name) + ".crlf");
    warnings.push_back("moltar: warning: the log " + name +
                       " has line feeds but no carriage return, so it reads as one line; " +
                       (from && to ? "convert it first: sed " + *script + " " + *from + " > " + *to
                                   : std::string("end each of its lines with CR LF first")));
  } else if (counts.transfers == 0 && counts.lines >= kManyLines) {
    // Reached only from kManyLines lines upward, so a short log without transfers stays without a
    // warning.
    warnings.push_back("moltar: warning: none of the " + std::to_string(counts.lines) +
                       " lines of the log " + name +
                       " counted (a line counts as its code, byte count and rate 101 to 4000, "
                       "separated by blanks)");
  }
  return warnings;
}

// An empty log is reported as 0 lines whatever its line count holds. Forty lines with one transfer
// read "40 lines read, 1 transfer counted".
std::string SummaryLine(const LogCounts& counts) {
  return Counted(counts.empty ? 0 : counts.lines, "line", "lines") + " read, " +
         Counted(static_cast<uint64_t>(counts.transfers), "transfer", "transfers") + " counted";
}

// An empty result means there is nothing to correct: the directory is empty or already ends in a
// separator.
std::string WithFinalSeparator(std::string_view board_directory) {
  if (board_directory.empty() || EndsInDirectorySeparator(board_directory)) return std::string();
  // Keeps the typed style where the platform's separator is a backslash: C:/bbs gets a slash,
  // while a name with a backslash or with no separator gets a backslash.
  const bool slashes_only = board_directory.find(kDirectorySeparator) == std::string_view::npos &&
                            board_directory.find('/') != std::string_view::npos;
  return std::string(board_directory) + (slashes_only ? '/' : kDirectorySeparator);
}

// The doubled backslash prints as \033, which the shell's printf turns into the Esc byte.
std::string EndOfKeysLine() {
  return "moltar: standard input ended before Esc was pressed (a nightly job pipes it in: "
         "printf '\\033' | moltar ...)";
}

// Needs a directory that is not empty, since back() reads its last character; a result of
// WithFinalSeparator that is not empty fits. For /bbs/ the text ends in "its final /: /bbs/".
std::string FinalSeparatorHint(std::string_view corrected_directory) {
  return "the board directory needs its final " + std::string(1, corrected_directory.back()) +
         ": " + std::string(corrected_directory);
}

}  // namespace moltar
