/*
 * Runs whole command lines through a Board, whose console and disk are test doubles, and compares
 * the exit code with what was written, drawn, read or opened. The first two tests hold both sides
 * of the line between a request and a run: the first word and the count of 22. The others check
 * the layout of the help text and the handling of a failed write. A fresh Board serves each
 * command line, so nothing recorded for one case reaches the next.
 */
#include "run/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "run/error_number.h"
#include "run/parameters.h"
#include "run/run_driver.h"
#include "run/version.h"
#include "support/fake_console.h"
#include "support/run_testing.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

using test_support::Arguments;
using test_support::Board;

// Built from the same constants as the build under test, so the expectation holds with or without
// a commit. The line end is part of it, as ShowVersion adds one.
const std::string kVersionLine =
    "moltar " + std::string(kVersion) +
    (kBuildCommit.empty() ? "" : " (" + std::string(kBuildCommit) + ")") + "\n";

// The board's usual arguments brought to `count` words, with the leading ones replaced by `first`.
// Positions added by growing are empty strings. `first` must not be longer than `count`, or the
// loop writes past the end.
std::vector<std::string> Words(std::vector<std::string> first, size_t count) {
  std::vector<std::string> words = Arguments();
  words.resize(count);
  for (size_t i = 0; i < first.size(); ++i) words[i] = first[i];
  return words;
}

// A request is decided by its first word before 22 words, and nothing else
// of a run happens for it: no banner, no key wait, no board file.
TEST(Requests, TheFirstWordAsksForARequestBeforeTwentyTwoWords) {
  const std::string lists = " (moltar --help lists them)";
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string output_begins;  // standard output's first bytes
    std::vector<std::string> standard_error;
  } const cases[] = {
      {{"--help"}, 0, "Usage: moltar BOARDDIR LOGFILE REPORTBASE", {}},
      {{"-h"}, 0, "Usage: moltar ", {}},
      {{"--version"}, 0, kVersionLine, {}},
      {{"--helpx"}, 1, "", {"moltar: unknown option --helpx" + lists}},
      {{"--HELP"}, 1, "", {"moltar: unknown option --HELP" + lists}},
      {{"--"}, 1, "", {"moltar: unknown option --" + lists}},
      {{"--x\x9b"
        "2J\x7f\xc2\x9b"},
       1,
       "",
       {"moltar: unknown option --x\\x9b2J\\x7f\\u009b" + lists}},
      {{"--figures"}, 1, "", {"moltar: --figures needs its LOGFILE" + lists}},
      {{"--version", "x"}, 1, "", {"moltar: unexpected x after --version" + lists}},
      {{"--figures", "transfer.log", "x"}, 1, "", {"moltar: unexpected x after --figures" + lists}},
      {Words({"--help"}, 21), 1, "", {"moltar: unexpected transfer.log after --help" + lists}},
      {Words({"--figures", "transfer.log"}, 21),
       1,
       "",
       {"moltar: unexpected out/stats after --figures" + lists}},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.words);
    Board run;
    EXPECT_EQ(c.exit_code, run.Go(c.words)) << what;
    EXPECT_EQ(c.output_begins, run.console.standard_output.substr(0, c.output_begins.size()))
        << what;
    // An empty prefix matches any output in the comparison above, so a refusal needs this stricter
    // check that nothing at all was printed.
    if (c.output_begins.empty()) {
      EXPECT_EQ("", run.console.standard_output) << what;
    }
    EXPECT_EQ(c.standard_error, run.console.standard_error) << what;
    EXPECT_EQ("", run.console.Row(1)) << what;  // nothing drawn
    EXPECT_EQ(0, run.console.keys_read) << what;
    // The --figures cases here are refused for their word count before the request's function is
    // called, so even the log stays unopened.
    EXPECT_TRUE(run.disk.opened.empty()) << what;
    EXPECT_TRUE(run.disk.replaced.empty()) << what;
  }
}

// Words that are no request keep the board's rules: a run at 22 words
// whatever the first one is, the usage rows below.
TEST(Requests, OtherWordsAreARunOrItsRefusal) {
  // Only the first word is looked at, so "stats.ans --show" is no request, and "-help" has one
  // dash and no row in the table. From 22 words on, "--help" is taken as the board directory, and
  // the run fails on the missing file.
  struct Case {
    std::vector<std::string> words;
    int exit_code;
  } const cases[] = {
      {{}, kUsageExitCode},
      {{"-help"}, kUsageExitCode},
      {{"/?"}, kSlashQuestionAsksForHelp ? 0 : kUsageExitCode},
      {{"bbs/"}, kUsageExitCode},
      {{"stats.ans", "--show"}, kUsageExitCode},
      {Words({"--help"}, 22), kFileNotFound},  // the board file "--helprenegade.dat"
      {Words({"--figures", "transfer.log"}, 23), kFileNotFound},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.words);
    Board run;
    EXPECT_EQ(c.exit_code, run.Go(c.words)) << what;
    // Exit code 0 can only be the "/?" case where it asks for the help, which draws nothing; the
    // other cases leave the banner on the first row.
    const bool help = c.exit_code == 0;
    EXPECT_EQ(help ? "" : "MOLTAR, v1.5 (12-29-93)", run.console.Row(1)) << what;
  }
}

// The expected lines fix the columns too. "  moltar --figures LOGFILE" is 26 characters, and with
// a gap of two it fits within 30, so its purpose follows on the same line; the --html line is 33
// and pushes its purpose to the next one.
TEST(Requests, HelpIsPlainTextOfTheParametersTheRequestsAndTheManual) {
  Board run;
  ASSERT_EQ(0, run.Go({"--help"}));
  const std::string& help = run.console.standard_output;
  for (const std::string_view line : {
           "Usage: moltar BOARDDIR LOGFILE REPORTBASE C1 ... C17 BACKGROUND PAUSE\n",
           "\n   1  BOARDDIR    the board's directory with its final separator: /bbs/\n",
           "\n   4  C1          the frame\n",
           "\n  20  C17         the HS Link download figures\n",
           "\n  22  PAUSE       /yes ends both files with the pause code %PA\n",
           "\n  moltar --figures LOGFILE    the log's six tallies as JSON, without a run\n",
           "\n  moltar --show FILE [--color=auto|always|never]\n"
           "                              a display file as a caller's terminal shows it\n",
           "\n  moltar --html FILE [-o OUTFILE]\n"
           "                              a web page of a display file\n",
       }) {
    EXPECT_NE(std::string::npos, help.find(line)) << line;
  }
  // Walks the table itself, so a row added there is checked without a change here.
  for (const RequestRow& row : RequestTable()) {
    EXPECT_NE(std::string::npos, help.find("\n  moltar " + std::string(row.name))) << row.name;
  }
  EXPECT_NE(std::string::npos,
            help.find(kSlashQuestionAsksForHelp ? "\nThe manual: moltar-manual.html and "
                                                  "moltar-manual.txt, beside moltar.exe\n"
                                                : "\nThe manual: man moltar\n"));
  size_t line_start = 0;
  for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', end + 1)) {
    // The length leaves out the line end: at most 79 characters of text.
    EXPECT_GE(79u, end - line_start) << help.substr(line_start, end - line_start);
    line_start = end + 1;
  }
  EXPECT_EQ(help.size(), line_start);  // it ends with its line end
  // Printable ASCII and line ends only, so a tab or an escape byte fails. A byte above 127 fails
  // whether char is signed or not: it is either negative or greater than '~'. The cast prints its
  // number instead of the raw byte.
  for (const char c : help) {
    EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << static_cast<int>(c);
  }
}

// What a request prints is its product: a failed write is its failure.
TEST(Requests, OutputThatCannotBeWrittenIsTheRequestsFailure) {
  // The file requests must be able to read transfer.log here, since a failed read would be
  // reported before any output was tried.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"--version"},
                                             {"--figures", "transfer.log"},
                                             {"--show", "transfer.log"},
                                             {"--html", "transfer.log"}}) {
    const std::string what = testing::PrintToString(words);
    Board run;
    // WriteRequestOutput returns exit code 1 whatever number the error carries; the reason set
    // below is what the message shows.
    run.console.output_error = FileError(kDiskWriteError);
    run.console.output_error.reason = "No space left on device";
    EXPECT_EQ(1, run.Go(words)) << what;
    EXPECT_EQ((std::vector<std::string>{"moltar: write error: No space left on device"}),
              run.console.standard_error)
        << what;
  }
}

}  // namespace
}  // namespace moltar
