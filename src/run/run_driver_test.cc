/*
 * Runs the whole driver against a fake console and an in-memory disk, and checks what a caller
 * could see of a run: the exit code, the screen rows with their colours, the lines on the standard
 * error, and the files opened, written and put in place. A Board holds both fakes and starts out
 * with a board file and a three-line log that make a clean run. A test first changes the fakes or
 * the arguments, then calls Go, which takes the run from banner to exit, and only then looks at
 * the fakes. Arranging after Go would therefore test nothing. Row numbers are part of the
 * contract, so a line added to or taken from the script moves the expectations of many tests
 * below.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input/board_config.h"
#include "run/error_number.h"
#include "run/file_names.h"
#include "run/parameters.h"
#include "support/fake_console.h"
#include "support/run_testing.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

using test_support::Arguments;
using test_support::Board;
using test_support::BoardRecord;
using test_support::FakeConsole;
using test_support::VirtualDisk;

// Rows count from 1, as the console's cursor does. For a row expected to be empty the attribute is
// not compared, so the 0 given with those rows has no meaning.
struct RowExpectation {
  int row;
  std::string text;
  int attribute;  // of the row's first character
};

// Only the first character's colour is compared, so a row written in several colours needs a check
// of its own for the later columns. The row number is added to each message because the failing
// line is the same for all rows.
void ExpectRows(const FakeConsole& console, const std::vector<RowExpectation>& rows) {
  for (const RowExpectation& row : rows) {
    EXPECT_EQ(row.text, console.Row(row.row)) << "row " << row.row;
    if (!row.text.empty()) {
      EXPECT_EQ(row.attribute, console.AttributeAt(1, row.row)) << "row " << row.row;
    }
  }
}

// The attributes follow the driver's state: after the prompt SetForeground turns light blue 9 into
// yellow 14, which then holds for both "Reading" rows and the progress row, until the first
// "Writing" row sets 13.
TEST(RunDriver, CompletedRunShowsTheWholeScriptRowByRow) {
  Board run;
  EXPECT_EQ(0, run.Go());
  ExpectRows(run.console,
             {{1, "MOLTAR, v1.5 (12-29-93)", 9},
              {3, "Help: man moltar explains the 22 parameters; on Windows, see README.md.", 9},
              {4, "", 0},
              {5, "Press <Esc> to Continue...", 9},
              {6, "", 0},
              {7, "Reading bbs/RENEGADE.DAT", 14},
              {8, "", 0},
              {9, "Reading transfer.log", 14},
              {10, "", 0},
              {11, "Reading Line #3", 14},
              {12, "", 0},
              {13, "Writing out/stats.ans", 13},
              {14, "Writing out/stats.asc", 7},
              {15, "", 0},
              {16, "Operation Complete", 12},
              {17, "", 0}});
  // "MOLTAR, v1.5 " takes 13 columns, so the date starts in column 14, where the banner has
  // changed from light blue 9 to light cyan 11.
  EXPECT_EQ(11, run.console.AttributeAt(14, 1));  // the date
  // The prompt is 26 characters long. Column 30 lies beyond it and must keep the normal attribute:
  // a colour belongs to the characters written, not to the rest of the row.
  EXPECT_EQ(FakeConsole::kNormal, run.console.AttributeAt(30, 5));
  EXPECT_EQ(1, run.console.cursor_column);
  // The closing text is on row 16 and ends with a line break, so whatever the caller prints next
  // starts on a fresh row.
  EXPECT_EQ(17, run.console.cursor_row);
  // In the driver only a failure's message goes through WriteStandardOutput, so a completed run
  // leaves this text empty.
  EXPECT_EQ("", run.console.standard_output);
  EXPECT_TRUE(run.console.standard_error.empty());
  // The key wait has to be ended on each way out of the prompt. The driver does so before it looks
  // at which kind of key ended the wait.
  EXPECT_FALSE(run.console.in_key_wait);
  // The order is that of the array the driver hands to PutInPlace, .ans before .asc. The index of
  // a failed file is turned back into a name by the same order.
  EXPECT_EQ((std::vector<std::string>{"out/stats.ans", "out/stats.asc"}), run.disk.replaced);
  EXPECT_EQ("%CL%AO\r\n", run.disk.files["out/stats.ans"].substr(0, 8));
  // The title comes out of the board file's record, so finding it in the report shows that the
  // value went all the way from the first file read to the last one written.
  EXPECT_NE(std::string::npos, run.disk.files["out/stats.asc"].find("Sample Board Transfer"));
}

// The fake's rows hold 79 characters, and "Reading " takes 8 of them, which leaves 71 for a name.
// The 72 characters of the board file's name and the 89 of the log's are cut to 34 + 3 + 34 = 71.
// The report names have 64 characters, fit as they are, and must appear uncut.
TEST(RunDriver, LongFileNamesAreUsedWholeAndShownShortenedToFitTheirRows) {
  const std::string directory = "bbs/" + std::string(55, 'd') + "/";  // 60 characters
  const std::string log = "logs/" + std::string(80, 'l') + ".log";    // 89
  const std::string base = "out/" + std::string(56, 'r');             // 60
  Board run;
  // The new map is built in full before it replaces the old one, so the sample contents can be
  // taken from the very map that is being overwritten. The files then exist under their long names
  // alone.
  run.disk.files = {{directory + "renegade.dat", run.disk.files["bbs/renegade.dat"]},
                    {log, run.disk.files["transfer.log"]}};
  std::vector<std::string> arguments = Arguments();
  arguments[0] = directory;
  arguments[1] = log;
  arguments[2] = base;
  EXPECT_EQ(0, run.Go(arguments));
  // The disk must get the full names; the shortening is for the screen only. A name that was
  // shortened too early would show up here.
  EXPECT_EQ((std::vector<std::string>{directory + "renegade.dat", log}), run.disk.opened);
  EXPECT_EQ((std::vector<std::string>{base + ".ans", base + ".asc"}), run.disk.replaced);
  // Two inputs and two reports: a fifth entry would mean that something was also stored under
  // another name, such as a shortened one.
  EXPECT_EQ(4u, run.disk.files.size());
  ExpectRows(
      run.console,
      {{7, "Reading bbs/" + std::string(30, 'd') + "..." + std::string(21, 'd') + "/RENEGADE.DAT",
        14},
       {9, "Reading logs/" + std::string(29, 'l') + "..." + std::string(30, 'l') + ".log", 14},
       {11, "Reading Line #3", 14},
       {13, "Writing " + base + ".ans", 13},
       {14, "Writing " + base + ".asc", 7},
       {16, "Operation Complete", 12}});
  for (int row = 1; row <= FakeConsole::kRows; ++row) {
    EXPECT_GE(79u, run.console.Row(row).size()) << "row " << row;
  }
}

TEST(RunDriver, ShortCommandLineShowsUsageOpensNothingAndEndsWithOne) {
  // No words at all, one word for the singular "parameter" in the message, and 21 as the largest
  // count that is still refused.
  for (size_t count : {0u, 1u, 21u}) {
    Board run;
    std::vector<std::string> arguments = Arguments();
    arguments.resize(count);
    EXPECT_EQ(1, run.Go(arguments)) << count << " words";
    // The banner leaves the cursor on row 5, and the usage starts with an empty line, so its text
    // lands on row 6. Attribute 132 includes the blink bit, which SetForeground would strip, so
    // the driver has to set it with SetAttribute.
    ExpectRows(run.console, {{1, "MOLTAR, v1.5 (12-29-93)", 9},
                             {4, "", 0},
                             {5, "", 0},
                             {6, "Please use (22) Parameters", 132},
                             {7, "", 0}});
    EXPECT_EQ((std::vector<std::string>{"moltar: " + std::to_string(count) +
                                        (count == 1 ? " parameter" : " parameters") +
                                        " given, 22 needed (moltar --help lists them)"}),
              run.console.standard_error);
    // The refusal comes before the prompt. A job started with too few words thus ends at once and
    // does not wait for a key.
    EXPECT_EQ(0, run.console.keys_read) << count << " words";
    EXPECT_TRUE(run.disk.opened.empty()) << count << " words";
    EXPECT_TRUE(run.disk.replaced.empty()) << count << " words";
  }
}

// The added "/yes" is word 24. Only word 22 is the pause word, so it must not switch the pause on
// in the report.
TEST(RunDriver, WordsAfterTheTwentySecondAreIgnored) {
  Board run;
  std::vector<std::string> arguments = Arguments();
  arguments.push_back("extra");
  arguments.push_back("/yes");
  EXPECT_EQ(0, run.Go(arguments));
  EXPECT_EQ(std::string::npos, run.disk.files["out/stats.asc"].find("%PA"));
}

TEST(RunDriver, PauseSwitchReachesBothFiles) {
  Board run;
  EXPECT_EQ(0, run.Go(Arguments("/yes")));
  // The last five bytes are CR, LF and the three characters of the code, so the check also proves
  // that nothing, not even a line end, follows the code.
  EXPECT_EQ("\r\n%PA",
            run.disk.files["out/stats.ans"].substr(run.disk.files["out/stats.ans"].size() - 5));
  EXPECT_EQ("\r\n%PA",
            run.disk.files["out/stats.asc"].substr(run.disk.files["out/stats.asc"].size() - 5));
}

TEST(RunDriver, OnlyEscEndsTheKeyWait) {
  Board run;
  // Code 3 arrives here as an ordinary key code and not as Key::kBreak, so it is thrown away like
  // the others. Esc is the fifth key, and the 'z' behind it must stay unread, which is why the
  // count below is 5.
  run.console.keys = {{Key::kCode, 3},   {Key::kCode, 0},  {Key::kCode, 72},
                      {Key::kCode, 'q'}, {Key::kCode, 27}, {Key::kCode, 'z'}};
  EXPECT_EQ(0, run.Go());
  EXPECT_EQ(5, run.console.keys_read);
  EXPECT_EQ("Press <Esc> to Continue...", run.console.Row(5));
}

// A break shows its "^C"; keys that run out before Esc end the run with the
// same exit code, without a "^C" nobody typed, and say why.
TEST(RunDriver, BreakOrEndOfInputAtThePromptEndsWith255AndOpensNothing) {
  // Both cases start with a key that is thrown away, so the end comes from the second read. The
  // board's batch files test the exit code, which is why both ways out share 255 and differ only
  // in the "^C" and the line on the standard error.
  const struct {
    const char* what;
    std::deque<Key> keys;
    const char* row;
    std::vector<std::string> standard_error;
  } cases[] = {
      {"break", {{Key::kCode, 'a'}, {Key::kBreak, 0}}, "Press <Esc> to Continue...^C", {}},
      {"end of input",
       {{Key::kCode, 'a'}},
       "Press <Esc> to Continue...",
       {"moltar: standard input ended before Esc was pressed (a nightly job pipes it in: "
        "printf '\\033' | moltar ...)"}},
  };
  for (const auto& c : cases) {
    Board run;
    run.console.keys = c.keys;
    EXPECT_EQ(255, run.Go()) << c.what;
    EXPECT_EQ(c.row, run.console.Row(5)) << c.what;
    EXPECT_EQ(1, run.console.cursor_column) << c.what;
    // The prompt's row is ended in both cases, by the line break after "^C" or by a bare one, so
    // later output does not run on behind the prompt.
    EXPECT_EQ(6, run.console.cursor_row) << c.what;
    EXPECT_FALSE(run.console.in_key_wait) << c.what;
    EXPECT_TRUE(run.disk.opened.empty()) << c.what;
    EXPECT_EQ("", run.console.standard_output) << c.what;
    EXPECT_EQ(c.standard_error, run.console.standard_error) << c.what;
  }
}

// An empty log still counts as one line. The run completes with exit code 0 and shows "#1", not
// "#0"; that the log was empty is told by a warning only.
TEST(RunDriver, EmptyLogCountsOneLineAndCompletes) {
  Board run;
  run.disk.files["transfer.log"] = "";
  EXPECT_EQ(0, run.Go());
  EXPECT_EQ("Reading Line #1", run.console.Row(11));
}

TEST(RunDriver, ProgressLineEndsWithTheFinalCountWhateverTheRedrawRate) {
  std::string log;
  for (int i = 0; i < 5000; ++i) log += "Z 1000 2000\r\n";
  // The redraw interval is 50 ms, so a clock that stands still, one that moves by less than the
  // interval and one that jumps past it are tried. The final count must be the same in all three.
  for (uint64_t step : {0u, 7u, 1000u}) {
    Board run;
    run.disk.files["transfer.log"] = log;
    // Each log line has 13 bytes, so the log is 65000 bytes long and comes in 65 blocks of 1000.
    // With a larger read there would be too few blocks to tell the redraw rates apart.
    run.disk.read_size = 1000;
    run.console.clock_step_ms = step;
    EXPECT_EQ(0, run.Go()) << "clock step " << step;
    EXPECT_EQ("Reading Line #5000", run.console.Row(11)) << "clock step " << step;
    EXPECT_NE(std::string::npos, run.disk.files["out/stats.asc"].find("Uploads    -     5000"));
    if (step == 1000) {
      // With 1000 ms a step each of the 65 blocks is past the interval and draws the count; the
      // bound of 60 leaves a little room.
      EXPECT_LT(60, run.console.progress_draws);  // every block
    }
    if (step == 0) {
      // The first block draws because nothing was drawn before it. The clock then stands still, so
      // no later block does, and the second draw is the unconditional one after the log has been
      // read.
      EXPECT_EQ(2, run.console.progress_draws);  // the first block and the end
    }
  }
}

// A log whose writer pauses: before each wait the screen shows every line
// read so far, however recently the count was drawn (the clock stands still
// here, so the interval alone would never draw it again).
TEST(RunDriver, TheCountIsShownBeforeEachWaitForTheLog) {
  const std::string line = "Z 1000 2000\r\n";
  std::string log;
  for (int i = 0; i < 1000; ++i) log += line;
  Board run;
  run.disk.files["transfer.log"] = log;
  // Ten lines of 13 bytes make a block of 130 bytes, so that blocks end at line ends and the count
  // after each is a round number.
  run.disk.read_size = 10 * line.size();
  // The offsets are in bytes: one wait after the first block, one after the last line. The first
  // count was already drawn by its block; "#1000" can appear only because the wait itself draws
  // it.
  run.disk.waits_at["transfer.log"] = {10 * line.size(), 1000 * line.size()};
  std::vector<std::string> shown_at_waits;
  // The row has to be copied at the moment of the wait. After the run it shows the final count in
  // any case, so a check made then could not tell whether the screen lagged behind.
  run.disk.on_wait = [&] { shown_at_waits.push_back(run.console.Row(11)); };
  EXPECT_EQ(0, run.Go());
  EXPECT_EQ((std::vector<std::string>{"Reading Line #10", "Reading Line #1000"}), shown_at_waits);
}

// The arrange member is a plain function pointer, so its lambdas can capture nothing and must do
// their work through the disk they are given. The message is the whole text of its row, including
// a progress count that stands before it.
struct FailureCase {
  const char* what;
  void (*arrange)(VirtualDisk&);
  int exit_code;
  int message_row;
  const char* message;
  std::vector<std::string> written;  // the reports a new file was written for
  const char* reason;                // the line on the standard error
};

TEST(RunDriver, FailedFileOperationStopsWithItsNumberLocationAndReason) {
  using Stage = Disk::Stage;
  // The message appears where the cursor stands: row 9 after the board file's announcement, row 11
  // after the log's, rows 14 and 15 after the "Writing" lines. A failed first read of the log
  // shows no count, since no line was read, while a failed close shows "#3" first.
  const FailureCase cases[] = {
      {"missing board file",
       [](VirtualDisk& d) { d.files.erase("bbs/renegade.dat"); },
       2,
       9,
       "Runtime error 002 at 0001:0A3F.",
       {},
       "moltar: cannot open the board file bbs/renegade.dat: file not found"},
      {"board directory missing",
       [](VirtualDisk& d) { d.open_errors["bbs/renegade.dat"] = 3; },
       3,
       9,
       "Runtime error 003 at 0001:0A3F.",
       {},
       "moltar: cannot open the board file bbs/renegade.dat: path not found"},
      {"read-only board file",
       [](VirtualDisk& d) { d.open_errors["bbs/renegade.dat"] = 5; },
       5,
       9,
       "Runtime error 005 at 0001:0A3F.",
       {},
       "moltar: cannot open the board file bbs/renegade.dat: access denied"},
      {"short board record",
       [](VirtualDisk& d) { d.files["bbs/renegade.dat"].resize(kBoardRecordSize - 1); },
       100,
       9,
       "Runtime error 100 at 0001:0A71.",
       {},
       "moltar: cannot read the board file bbs/renegade.dat: it holds 9470 bytes, less than "
       "one 9471-byte record"},
      {"board close fails",
       [](VirtualDisk& d) { d.close_errors["bbs/renegade.dat"] = 162; },
       162,
       9,
       "Runtime error 162 at 0001:0A8B.",
       {},
       "moltar: cannot read the board file bbs/renegade.dat: device failure"},
      {"missing log",
       [](VirtualDisk& d) { d.files.erase("transfer.log"); },
       2,
       11,
       "Runtime error 002 at 0001:0B12.",
       {},
       "moltar: cannot open the log transfer.log: file not found"},
      {"log read fails",
       [](VirtualDisk& d) { d.read_errors["transfer.log"] = 162; },
       162,
       11,
       "Runtime error 162 at 0001:0B5D.",
       {},
       "moltar: cannot read the log transfer.log: device failure"},
      {"log close fails",
       [](VirtualDisk& d) { d.close_errors["transfer.log"] = 162; },
       162,
       11,
       "Reading Line #3Runtime error 162 at 0001:0BC8.",
       {},
       "moltar: cannot read the log transfer.log: device failure"},
      {"read-only .ans",
       [](VirtualDisk& d) {
         // The name counts as written although creating the file failed, for the fake notes the
         // attempt. The .asc is absent from the list because the driver stops before its pass
         // begins.
         d.replace_errors["out/stats.ans"] = {5, Stage::kCreate};
       },
       5,
       14,
       "Runtime error 005 at 0001:0D27.",
       {"out/stats.ans"},
       "moltar: cannot write the report out/stats.ans: access denied"},
      {"disk full in .asc",
       [](VirtualDisk& d) {
         // The new .ans is complete by now, yet it must not take its name: both reports are put in
         // place together after the second pass, or not at all.
         d.replace_errors["out/stats.asc"] = {101, Stage::kWrite};
       },
       101,
       15,
       "Runtime error 101 at 0001:0D6A.",
       {"out/stats.ans", "out/stats.asc"},
       "moltar: cannot write the report out/stats.asc: write failure"},
      {"sync of the new .asc fails",
       [](VirtualDisk& d) {
         // The close stage shares its location with a failure to put the reports in place, so the
         // cases that follow print the same 0DB3 and are told apart by the file named in the
         // reason.
         d.replace_errors["out/stats.asc"] = {162, Stage::kClose};
       },
       162,
       15,
       "Runtime error 162 at 0001:0DB3.",
       {"out/stats.ans", "out/stats.asc"},
       "moltar: cannot write the report out/stats.asc: device failure"},
      {".ans cannot take its name",
       [](VirtualDisk& d) { d.place_errors["out/stats.ans"] = 5; },
       5,
       15,
       "Runtime error 005 at 0001:0DB3.",
       {"out/stats.ans", "out/stats.asc"},
       "moltar: cannot write the report out/stats.ans: access denied"},
      {".asc cannot take its name",
       [](VirtualDisk& d) { d.place_errors["out/stats.asc"] = 5; },
       5,
       15,
       "Runtime error 005 at 0001:0DB3.",
       {"out/stats.ans", "out/stats.asc"},
       "moltar: cannot write the report out/stats.asc: access denied"},
  };
  for (const FailureCase& c : cases) {
    Board run;
    // Old reports are laid down first, so that a report replaced by a failed run shows as changed
    // content and not merely as a new file.
    run.disk.files["out/stats.ans"] = "old";
    run.disk.files["out/stats.asc"] = "old";
    c.arrange(run.disk);
    EXPECT_EQ(c.exit_code, run.Go()) << c.what;
    EXPECT_EQ(c.message, run.console.Row(c.message_row)) << c.what;
    // The message in the normal colours, whatever the colour of its row.
    const std::string shown = c.message;
    // The find result counts from 0 and columns from 1, hence the + 1. After "Reading Line #3",
    // which is 15 characters, the message starts in column 16; the count before it is in the
    // script's yellow and is left out of the check.
    for (size_t column = shown.find("Runtime error") + 1; column <= shown.size(); ++column) {
      EXPECT_EQ(FakeConsole::kNormal,
                run.console.AttributeAt(static_cast<int>(column), c.message_row))
          << c.what << ", column " << column;
    }
    // The message ends its row, and the reason must not show up below it on the screen: it belongs
    // to the standard error.
    EXPECT_EQ("", run.console.Row(c.message_row + 1)) << c.what;
    EXPECT_EQ(c.written, run.disk.written) << c.what;
    // Comparing the whole list also proves that the sample arguments cause no warnings of their
    // own.
    EXPECT_EQ(std::vector<std::string>{c.reason}, run.console.standard_error) << c.what;
    // The reports match: neither is replaced unless both are.
    EXPECT_TRUE(run.disk.replaced.empty()) << c.what;
    EXPECT_EQ("old", run.disk.files["out/stats.ans"]) << c.what;
    EXPECT_EQ("old", run.disk.files["out/stats.asc"]) << c.what;
    EXPECT_NE("Operation Complete", run.console.Row(16)) << c.what;
  }
}

TEST(RunDriver, ByteSumBeyondTheLargestRealStopsWith205) {
  Board run;
  run.disk.files["transfer.log"] = "Z 1E38 1532\r\nZ 1E38 1532\r\nZ 1 1532\r\n";
  EXPECT_EQ(205, run.Go());
  EXPECT_EQ("Reading Line #2Runtime error 205 at 0001:0C04.", run.console.Row(11));
  EXPECT_EQ((std::vector<std::string>{"moltar: cannot tally the log transfer.log: at line 2 a byte "
                                      "total goes beyond the largest number the tallies hold"}),
            run.console.standard_error);
  EXPECT_TRUE(run.disk.replaced.empty());
}

// What the disk says reaches the reason's line, escaped where it holds a
// control (a link's target may have any name).
TEST(RunDriver, TheDisksReasonHintAndNameAsOpenedReachTheReasonsLine) {
  // The name the disk says it opened takes the place of the one the run asked for, the reason
  // takes the place of the text for the error number, and the hint follows in brackets. The second
  // case puts controls in all three; its line feed must come out as \x0a, or the name could begin
  // a line of its own.
  const struct {
    const char* reason;
    const char* hint;
    const char* opened_name;
    const char* line;
  } cases[] = {
      {"read-only: its mode has no write permission",
       "chmod u+w bbs/RENEGADE.DAT lets it be written", "bbs/RENEGADE.DAT",
       "moltar: cannot open the board file bbs/RENEGADE.DAT: read-only: its mode has no write "
       "permission (chmod u+w bbs/RENEGADE.DAT lets it be written)"},
      {"its directory \x1b[2J is append-only or immutable",
       "lsattr -d \x1b]0;PWNED\a shows the marks", "x\x1b]0;PWNED\a\x1b[2J\nmoltar: completed OK",
       "moltar: cannot open the board file x\\x1b]0;PWNED\\x07\\x1b[2J\\x0amoltar: completed OK: "
       "its directory \\x1b[2J is append-only or immutable (lsattr -d \\x1b]0;PWNED\\x07 shows "
       "the marks)"},
  };
  for (const auto& c : cases) {
    Board run;
    // Access denied, not file not found: the driver adds its own hint about the directory only for
    // the latter, so the hint checked here can have come from the disk alone.
    FileError refused(kAccessDenied);
    refused.reason = c.reason;
    refused.hint = c.hint;
    refused.opened_name = c.opened_name;
    run.disk.open_errors["bbs/renegade.dat"] = refused;
    EXPECT_EQ(5, run.Go());
    EXPECT_EQ(std::vector<std::string>{c.line}, run.console.standard_error);
  }
}

// A name goes to the terminal as one line of printable text: on the screen
// and in the reason's line. A word of the command line holds no byte below
// 33 (those divide words); the disk's words about a file may hold any.
TEST(RunDriver, NamesReachTheScreenAndTheReasonsLineEscaped) {
  const struct {
    const char* log;
    const char* shown;
  } cases[] = {
      {"csi\xC2\x9B"
       "2J.log",
       "csi\\u009b2J.log"},
      {"csi\x9B"
       "2J.log",
       "csi\\x9b2J.log"},
      {"del\x7f.log", "del\\x7f.log"},
      {"caf\xE9.log", "caf\\xe9.log"},
      {"plain.log", "plain.log"},
  };
  for (const auto& c : cases) {
    Board run;
    std::vector<std::string> arguments = Arguments();
    arguments[1] = c.log;
    // None of these logs is on the disk, so each run ends with 2, and the name is seen both on the
    // screen and in the reason.
    EXPECT_EQ(2, run.Go(arguments)) << c.shown;
    EXPECT_EQ(std::string("Reading ") + c.shown, run.console.Row(9));
    EXPECT_EQ(std::vector<std::string>{std::string("moltar: cannot open the log ") + c.shown +
                                       ": file not found"},
              run.console.standard_error);
    // Escaping is for display only: the disk is asked for the bytes as they were typed. The log is
    // the last entry since the board file is opened before it.
    EXPECT_EQ(c.log, run.disk.opened.back()) << c.shown;
  }

  // Escaped first, then fitted: 30 DEL bytes show as 120 characters.
  Board long_name;
  std::vector<std::string> arguments = Arguments();
  // The raw name has 34 bytes and would fit. Escaped it has 30 * 4 + 4 = 124 characters and is cut
  // to 34 + 3 + 34 = 71. Cutting before escaping would leave it whole and then overrun the row.
  arguments[1] = std::string(30, '\x7f') + ".log";
  EXPECT_EQ(2, long_name.Go(arguments));
  std::string escaped;
  for (int i = 0; i < 30; ++i) escaped += "\\x7f";
  escaped += ".log";
  const std::string elided =
      "Reading " + escaped.substr(0, 34) + "..." + escaped.substr(escaped.size() - 34);
  EXPECT_EQ(elided, long_name.console.Row(9));
}

// A command in a warning takes each name as one shell word, and is left out
// where a name cannot be one.
TEST(RunDriver, TheConvertingCommandQuotesTheLogsName) {
  // A single quote inside a quoted word has to close the quotes, add an escaped quote and open
  // them again, which gives '\''. A leading dash gets "./" before it so that sed does not take the
  // name for an option. The name with a DEL byte gets plain advice and no command.
  const struct {
    const char* log;
    const char* advice;
  } cases[] = {
      {"it's.log", "convert it first: sed 's/$/\\r/' 'it'\\''s.log' > 'it'\\''s.log.crlf'"},
      {"x;touch$(id);#",
       "convert it first: sed 's/$/\\r/' 'x;touch$(id);#' > 'x;touch$(id);#.crlf'"},
      {"-n.log", "convert it first: sed 's/$/\\r/' './-n.log' > './-n.log.crlf'"},
      {"x\x7f;touch$(id)", "end each of its lines with CR LF first"},
  };
  for (const auto& c : cases) {
    Board run;
    // Line feeds without any carriage return are what brings up the warning that carries the
    // command.
    run.disk.files[c.log] = "Z 123456 1532\nz 2048 980\n";
    std::vector<std::string> arguments = Arguments();
    arguments[1] = c.log;
    EXPECT_EQ(0, run.Go(arguments)) << c.log;
    ASSERT_EQ(1u, run.console.standard_error.size()) << c.log;
    const std::string& warning = run.console.standard_error[0];
    // The advice is the last clause, so the search runs from the end. The semicolons inside the
    // log names are not followed by a space and so cannot be mistaken for the divider.
    EXPECT_EQ(c.advice, warning.substr(warning.rfind("; ") + 2)) << c.log;
  }
}

TEST(RunDriver, BoardDirectoryWithoutItsFinalSeparatorIsPointedOut) {
  // The directory is joined to the file's name as typed, so "bbs" leads to "bbsrenegade.dat". The
  // hint is due only when adding the separator would lead to a board file that exists.
  struct Case {
    const char* directory;
    const char* board_file;  // on the disk
    const char* hint;        // after the reason, or empty
  } const cases[] = {
      {"bbs", "bbs/renegade.dat", " (the board directory needs its final /: bbs/)"},
      {"/srv/bbs", "/srv/bbs/renegade.dat", " (the board directory needs its final /: /srv/bbs/)"},
      // A backslash is a separator on Windows only.
      {"C:\\BBS", "C:\\BBS\\renegade.dat",
       kDirectorySeparator == '\\' ? " (the board directory needs its final \\: C:\\BBS\\)" : ""},
      {"bbs", "elsewhere/renegade.dat", ""},  // no board file where the slash would lead
      {"bbs/", "elsewhere/renegade.dat", ""},
  };
  for (const Case& c : cases) {
    Board run;
    // The sample board file has to go first. Left in place, it would let the "bbs/" case succeed
    // and would bring out the hint in the "bbs" case that expects none.
    run.disk.files.erase("bbs/renegade.dat");
    run.disk.files[c.board_file] = BoardRecord("Sample Board");
    std::vector<std::string> arguments = Arguments();
    arguments[0] = c.directory;
    EXPECT_EQ(2, run.Go(arguments)) << c.directory;
    const std::string name = std::string(c.directory) + "renegade.dat";
    EXPECT_EQ(std::vector<std::string>{"moltar: cannot open the board file " + name +
                                       ": file not found" + c.hint},
              run.console.standard_error)
        << c.directory;
    // The corrected name is only asked about, not opened: the driver points the mistake out and
    // still fails, and does not carry on with another directory.
    EXPECT_EQ(std::vector<std::string>{name}, run.disk.opened) << c.directory;
  }
}

// The warnings come after the script (and after a failure's reason), one a
// line, and change neither the files nor the exit code.
TEST(RunDriver, InputThatGivesAMisleadingTableIsWarnedAbout) {
  const std::string twelve_comments = [] {
    std::string log;
    for (int i = 0; i < 12; ++i) log += "# nothing\r\n";
    return log;
  }();
  // Words count from 0 and the messages count parameters from 1, with the colours starting at
  // parameter 4. Word 5 is therefore parameter 6 and colour 3, and word 19 is parameter 20 and
  // colour 17. Cases that concern only the log set word 0 to "bbs/", the value it has already.
  const struct {
    const char* what;
    size_t word;  // the word changed, from 0
    const char* text;
    // An optional and not an empty string, because an empty log is itself one of the cases.
    std::optional<std::string> log;  // the sample log when not given
    std::vector<std::string> warnings;
  } cases[] = {
      {"a colour name",
       5,
       "red",
       std::nullopt,
       {"moltar: warning: colour 3 (parameter 6, the Z-modem column head) is \"red\", not a "
        "number 0 to 15: that element keeps the colour before it"}},
      {"a leading zero",
       19,
       "07",
       std::nullopt,
       {"moltar: warning: colour 17 (parameter 20, the HS Link download figures) is \"07\", not "
        "a number 0 to 15: that element keeps the colour before it"}},
      {"a background name",
       20,
       "blue",
       std::nullopt,
       {"moltar: warning: the background (parameter 21) \"blue\" is not a number 0 to 7: it is "
        "written into the .ans file's escape texts as typed"}},
      {"a background above 7",
       20,
       "8",
       std::nullopt,
       {"moltar: warning: the background (parameter 21) \"8\" is above 7, so the background is "
        "black (8 to 15 would be a bright background, which no PC screen shows)"}},
      {"a report name ending in a directory",
       2,
       "out/",
       std::nullopt,
       {"moltar: warning: the report name (parameter 3) \"out/\" ends in a directory, so the "
        "reports are out/.ans and out/.asc, named by their endings alone: add a name, such as "
        "out/stats"}},
      {"a report name ending in a directory, with a control character",
       2,
       "out\x9b/",
       std::nullopt,
       {"moltar: warning: the report name (parameter 3) \"out\\x9b/\" ends in a directory, so "
        "the reports are out\\x9b/.ans and out\\x9b/.asc, named by their endings alone: add a "
        "name, such as out\\x9b/stats"}},
      {"a parameter with a blank inside",
       21,
       "/no more",
       std::nullopt,
       {"moltar: warning: parameter 22 \"/no more\" became 2 parameters, so every one after it "
        "moved along: words are divided at blanks, quotation marks or not; name the file "
        "without a blank (a link to it, or on Windows its short name, as dir /x shows it)"}},
      {"an empty log",
       0,
       "bbs/",
       "",
       {"moltar: warning: the log transfer.log is empty, so the table shows no transfers"}},
      {"the pause in capitals",
       21,
       "/YES",
       std::nullopt,
       {"moltar: warning: the pause word (parameter 22) \"/YES\" is not /yes: no pause code is "
        "written (only /yes, in lower case and with its slash, asks for it)"}},
      {"the pause without its slash",
       21,
       "yes",
       std::nullopt,
       {"moltar: warning: the pause word (parameter 22) \"yes\" is not /yes: no pause code is "
        "written (only /yes, in lower case and with its slash, asks for it)"}},
      {"a log of line feeds",
       0,
       "bbs/",
       "Z 123456 1532\nz 2048 980\n",
       {"moltar: warning: the log transfer.log has line feeds but no carriage return, so it "
        "reads as one line; convert it first: sed 's/$/\\r/' 'transfer.log' > "
        "'transfer.log.crlf'"}},
      {"many lines and none counted",
       0,
       "bbs/",
       twelve_comments,
       {"moltar: warning: none of the 12 lines of the log transfer.log counted (a line counts "
        "as its code, byte count and rate 101 to 4000, separated by blanks)"}},
      {"a few lines and none counted", 0, "bbs/", "# nothing\r\n# nothing\r\n", {}},
  };
  for (const auto& c : cases) {
    Board run;
    if (c.log) run.disk.files["transfer.log"] = *c.log;
    std::vector<std::string> arguments = Arguments();
    arguments[c.word] = c.text;
    EXPECT_EQ(0, run.Go(arguments)) << c.what;
    EXPECT_EQ(c.warnings, run.console.standard_error) << c.what;
    EXPECT_EQ("Operation Complete", run.console.Row(16)) << c.what;
  }
  // The colour warning is gathered before the log is opened but held back until the run ends, so
  // the reason for the failure has to come first.
  Board failing;
  failing.disk.files.erase("transfer.log");
  std::vector<std::string> arguments = Arguments();
  arguments[5] = "red";
  EXPECT_EQ(2, failing.Go(arguments));
  ASSERT_EQ(2u, failing.console.standard_error.size());
  EXPECT_EQ("moltar: cannot open the log transfer.log: file not found",
            failing.console.standard_error[0]);
  // A result of 0 means that the line starts with this text; the rest of the warning is checked in
  // the table above.
  EXPECT_EQ(0u, failing.console.standard_error[1].find("moltar: warning: colour 3 "));
}

// A break is acted on at the driver's next check after it arrives: before
// the next file is announced, at the next progress update, before the next
// "Writing " line or the closing lines. Whatever was read or written by then
// stays so; nothing after it is opened.
TEST(RunDriver, BreakIsActedOnAtTheNextCheckAfterItArrives) {
  struct Case {
    const char* arrives_with;  // the text on the screen when the break comes
    int row;                   // where "^C" then ends up
    const char* shown;
    std::vector<std::string> opened;
    std::vector<std::string> replaced;
  } const cases[] = {
      {"Reading bbs/RENEGADE.DAT", 9, "^C", {"bbs/renegade.dat"}, {}},
      {"Reading Line #23", 11, "Reading Line #23^C", {"bbs/renegade.dat", "transfer.log"}, {}},
      // The new .ans is written but dropped: both reports stay old.
      {"Writing out/stats.ans", 14, "^C", {"bbs/renegade.dat", "transfer.log"}, {}},
      {"Writing out/stats.asc",
       15,
       "^C",
       {"bbs/renegade.dat", "transfer.log"},
       {"out/stats.ans", "out/stats.asc"}},
  };
  for (const Case& c : cases) {
    Board run;
    std::string log;
    for (int i = 0; i < 1000; ++i) log += "Z 1000 2000\r\n";
    run.disk.files["transfer.log"] = log;
    run.disk.read_size = 100;
    // Each step is longer than the 50 ms interval, so each block draws the count and looks for a
    // break. With a slower clock "#23" might never be drawn and the break would not arrive there.
    run.console.clock_step_ms = 100;
    run.console.break_once_shown = c.arrives_with;
    EXPECT_EQ(255, run.Go()) << c.arrives_with;
    EXPECT_EQ(c.shown, run.console.Row(c.row)) << c.arrives_with;
    EXPECT_EQ("", run.console.Row(c.row + 1)) << c.arrives_with;
    EXPECT_EQ(c.opened, run.disk.opened) << c.arrives_with;
    // In the last case both reports are in place although the run ends with 255: nothing checks
    // for a break between the second "Writing" row and the closing lines, and by then the new
    // files have their names.
    EXPECT_EQ(c.replaced, run.disk.replaced) << c.arrives_with;
  }
}

// "None counted" needs ten lines at least and not one transfer among them.
TEST(RunDriver, NoneCountedIsWarnedOfFromTenLinesOnWhenNoLineCounts) {
  const auto comments = [](int count) {
    std::string log;
    for (int i = 0; i < count; ++i) log += "# nothing\r\n";
    return log;
  };
  // Nine and ten lie on either side of the limit. The third log has twelve lines, well past it,
  // and stays without a warning because one of them is a transfer.
  const struct {
    const char* what;
    std::string log;
    bool warned;
  } cases[] = {
      {"nine lines", comments(9), false},
      {"ten lines", comments(10), true},
      {"eleven lines and one transfer", comments(11) + "Z 1 1532\r\n", false},
  };
  for (const auto& c : cases) {
    Board run;
    run.disk.files["transfer.log"] = c.log;
    EXPECT_EQ(0, run.Go()) << c.what;
    // This must be an ASSERT: the check below reads the first entry, which does not exist if no
    // warning was given.
    ASSERT_EQ(c.warned ? 1u : 0u, run.console.standard_error.size()) << c.what;
    if (c.warned) {
      EXPECT_NE(std::string::npos, run.console.standard_error[0].find("none of the 10 lines"));
    }
  }
}

// Wherever the run stops, the warnings about its words still follow the
// reason, as the last lines on the standard error.
TEST(RunDriver, WarningsAreGivenWhereverTheRunStops) {
  using Stage = Disk::Stage;
  // The cases change the keys, the break and the disk, so arrange gets the whole Board here. They
  // cover stops from the prompt to the closing lines, because each return after the warnings are
  // gathered has to go through Screen::End.
  const struct {
    const char* what;
    void (*arrange)(Board&);
    int exit_code;
  } cases[] = {
      {"a break at the prompt",
       [](Board& b) {
         b.console.keys = {{Key::kBreak, 0}};
       },
       255},
      {"a missing board file", [](Board& b) { b.disk.files.erase("bbs/renegade.dat"); }, 2},
      {"a byte sum beyond the largest real",
       [](Board& b) { b.disk.files["transfer.log"] = "Z 1E38 1532\r\nZ 1E38 1532\r\n"; }, 205},
      {"a read-only .ans",
       [](Board& b) {
         b.disk.replace_errors["out/stats.ans"] = {5, Stage::kCreate};
       },
       5},
      {"a full disk in .asc",
       [](Board& b) {
         b.disk.replace_errors["out/stats.asc"] = {101, Stage::kWrite};
       },
       101},
      {"a break before the closing lines",
       [](Board& b) { b.console.break_once_shown = "Writing out/stats.asc"; }, 255},
  };
  for (const auto& c : cases) {
    Board run;
    c.arrange(run);
    std::vector<std::string> arguments = Arguments();
    arguments[5] = "red";
    EXPECT_EQ(c.exit_code, run.Go(arguments)) << c.what;
    ASSERT_FALSE(run.console.standard_error.empty()) << c.what;
    // The last line is checked and not the first, since a failed file operation puts its reason
    // ahead of the warning while a break puts nothing there.
    EXPECT_EQ(0u, run.console.standard_error.back().find("moltar: warning: colour 3 ")) << c.what;
  }
}

TEST(RunDriver, ReadCutShortByABreakIsTheBreakStopWithoutAMessage) {
  struct Case {
    const char* file;
    int row;
    const char* shown;
  } const cases[] = {
      {"bbs/renegade.dat", 9, "^C"},
      {"transfer.log", 11, "^C"},
  };
  for (const Case& c : cases) {
    Board run;
    // A read that a break cuts short comes back as a file error with number 255. StopOnFileError
    // must recognise it before it formats anything, or the screen would show "Runtime error 255".
    run.disk.read_errors[c.file] = kBreakExitCode;
    EXPECT_EQ(255, run.Go()) << c.file;
    EXPECT_EQ(c.shown, run.console.Row(c.row)) << c.file;
    // Exactly one discard shows that the break stop ran, and ran once.
    EXPECT_EQ(1, run.console.discards) << c.file;
    EXPECT_EQ("", run.console.standard_output) << c.file;
    EXPECT_TRUE(run.disk.replaced.empty()) << c.file;
  }
}

}  // namespace
}  // namespace moltar
