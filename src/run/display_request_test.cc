/*
 * Runs the --show and --html requests from their command words to the exit code, against a fake
 * console and an in-memory disk. A case fills the disk, and the keys where a pause is to get one,
 * before Go is called, then checks the screen rows or the captured output, the error lines and the
 * files left behind. Whether the console draws on a terminal decides which path --show takes:
 * attributes, clearing and pauses there, plain text elsewhere.
 */
#include "run/display_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/error_number.h"
#include "run/requests.h"
#include "support/fake_console.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

// A request's run: a console that draws on a terminal or records the
// output, and a disk. The words go through the request table, as the
// command line's do.
struct Request {
  // Both collect state over calls, so the tables below build a new Request for each case; keys and
  // error lines left by one case would otherwise count in the next.
  test_support::FakeConsole console;
  test_support::VirtualDisk disk;

  int Go(const std::vector<std::string>& words) { return CarryOutRequest(words, console, disk); }
};

// The first row holds codes and no text, so "Title" is on row 2, "<A&B>" on row 3, and the closing
// pause comes on an empty row 4.
constexpr char kScreen[] = "%CL%AO\r\n\x1b[1;33;44mTitle\x1b[0m\r\n<A&B>\r\n%PA";

TEST(ShowRequest, WritesTheTextToAPipeColouredOnlyWhenAlwaysAsked) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  } const cases[] = {
      {{"--show", "s.ans"}, "\nTitle\n<A&B>\n"},
      {{"--show", "--color=never", "s.ans"}, "\nTitle\n<A&B>\n"},
      {{"--show", "s.ans", "--color=auto"}, "\nTitle\n<A&B>\n"},
      {{"--show", "s.ans", "--color=always"}, "\n\x1b[0;1;33;44mTitle\x1b[0m\n<A&B>\n"},
  };
  for (const Case& c : cases) {
    Request r;
    r.disk.files["s.ans"] = kScreen;
    EXPECT_EQ(0, r.Go(c.words)) << c.words[1];
    EXPECT_EQ(c.text, r.console.standard_output) << c.words[1];
    EXPECT_EQ(0, r.console.keys_read) << "no pause off a terminal";
    EXPECT_TRUE(r.console.standard_error.empty());
  }
}

// The "junk" put in front of the screen must be wiped by the clear that follows it, which the
// empty row 1 shows.
TEST(ShowRequest, DrawsOnATerminalAndPausesForAKey) {
  Request r;
  r.console.draws_on_terminal = true;
  r.disk.files["s.ans"] = std::string("junk%CL") + kScreen;
  r.console.keys.push_back({Key::kCode, 'x'});
  EXPECT_EQ(0, r.Go({"--show", "s.ans"}));
  EXPECT_EQ("", r.console.Row(1));
  EXPECT_EQ("Title", r.console.Row(2));
  // The escape 1;33;44 is bright yellow on blue: background 1 and foreground 14 give 0x1E.
  // Positions are column, then row, both from 1, so (6, 2) is the cell just behind the five
  // letters of "Title", where the normal attribute must be back.
  EXPECT_EQ(0x1E, r.console.AttributeAt(1, 2));
  EXPECT_EQ(test_support::FakeConsole::kNormal, r.console.AttributeAt(6, 2));
  EXPECT_EQ("<A&B>", r.console.Row(3));
  EXPECT_EQ("", r.console.Row(4)) << "the prompt is taken away";
  EXPECT_EQ(1, r.console.keys_read);
  EXPECT_FALSE(r.console.in_key_wait);
  EXPECT_EQ("", r.console.standard_output);
}

// The prompt has 14 characters. After "ab" it ends at 2 + 14 = 16 and fits, so it is blanked with
// spaces before the row is drawn again. After 70 characters it would need 84, so it goes over the
// row's start, and only the redrawn row covers it. The empty second row shows that nothing
// wrapped.
TEST(ShowRequest, PromptsBehindTheTextOrOverTheRowAndTakesItAway) {
  struct Case {
    std::string bytes;
    std::vector<std::string> rows;  // after the key
  } const cases[] = {
      {"ab%PAcd", {"abcd", ""}},
      {std::string(70, 'x') + "%PAy", {std::string(70, 'x') + "y", ""}},
      {"abc\r%PAx", {"xbc", ""}},  // the row drawn again as it ends up
  };
  for (const Case& c : cases) {
    Request r;
    r.console.draws_on_terminal = true;
    r.disk.files["s.ans"] = c.bytes;
    r.console.keys.push_back({Key::kCode, ' '});
    EXPECT_EQ(0, r.Go({"--show", "s.ans"}));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(c.rows[i], r.console.Row(static_cast<int>(i + 1))) << c.bytes.size();
    }
  }
}

TEST(ShowRequest, GoesOnWithoutKeysAndEndsAtTheBreak) {
  Request r;
  r.console.draws_on_terminal = true;
  r.disk.files["s.ans"] = "a%PAb%PAc";
  EXPECT_EQ(0, r.Go({"--show", "s.ans"}));  // no key can come
  EXPECT_EQ("abc", r.console.Row(1));

  Request stopped;
  stopped.console.draws_on_terminal = true;
  stopped.disk.files["s.ans"] = "a%PAb";
  stopped.console.keys.push_back({Key::kBreak, 0});
  EXPECT_EQ(kBreakExitCode, stopped.Go({"--show", "s.ans"}));
  // The break returns before the prompt is blanked, so the row still holds it. Looking for 'b'
  // works because "Press a key..." has none, while an 'a' would be found in the prompt too.
  EXPECT_EQ(std::string::npos, stopped.console.Row(1).find('b'));
}

// No key is queued, so the pause at the end of the screen goes on by itself.
TEST(ShowRequest, NeverColoursTheTerminalWhenAsked) {
  Request r;
  r.console.draws_on_terminal = true;
  r.disk.files["s.ans"] = kScreen;
  EXPECT_EQ(0, r.Go({"--show", "--color=never", "s.ans"}));
  EXPECT_EQ("Title", r.console.Row(2));
  EXPECT_EQ(test_support::FakeConsole::kNormal, r.console.AttributeAt(1, 2));
}

TEST(DisplayRequests, RefuseBadWordsAndReportFailures) {
  // Ends the refusals of the command words, which exit with 1. Failures of a file come without it
  // and exit with the error number.
  const std::string lists = " (moltar --help lists them)";
  // The name with \x9b is written as two literals because a hex escape takes every hex digit after
  // it, and the 2 would become part of it.
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string error;
  } const cases[] = {
      {{"--show"}, 1, "moltar: --show needs its FILE" + lists},
      {{"--show", "--color=sometimes", "s.ans"},
       1,
       "moltar: --color takes auto, always or never, not \"sometimes\"" + lists},
      {{"--show", "s.ans", "--colour"}, 1, "moltar: --show takes no \"--colour\"" + lists},
      {{"--show", "s.ans",
        "\x9b"
        "2J.ans"},
       1,
       "moltar: --show shows one file, not \"s.ans\" and \"\\x9b2J.ans\"" + lists},
      {{"--show", "s.ans", "t.ans"},
       1,
       "moltar: --show shows one file, not \"s.ans\" and \"t.ans\"" + lists},
      {{"--show", "missing.ans"},
       2,
       "moltar: cannot read the display file missing.ans: file not found"},
      {{"--show", "--color=never"}, 1, "moltar: --show needs its FILE" + lists},
      {{"--html"}, 1, "moltar: --html needs its FILE" + lists},
      {{"--html", "-o", "page.html"}, 1, "moltar: --html needs its FILE" + lists},
      {{"--html", "s.ans", "-o"}, 1, "moltar: -o needs the name of the page to write" + lists},
      {{"--html", "s.ans", "--out"}, 1, "moltar: --html takes no \"--out\"" + lists},
      {{"--html", "missing.ans", "-o", "page.html"},
       2,
       "moltar: cannot read the display file missing.ans: file not found"},
      {{"--html", "s.ans", "-o", "locked.html"},
       5,
       "moltar: cannot write the page locked.html: access denied"},
      {{"--show", "huge.ans"},
       kGeneralFailure,
       "moltar: cannot read the display file huge.ans: it is larger than 4 MiB, which is no "
       "display file"},
  };
  for (const Case& c : cases) {
    Request r;
    r.disk.files["s.ans"] = kScreen;
    // One byte above the limit, the smallest size refused; a file of exactly 4 MiB passes the size
    // check.
    r.disk.files["huge.ans"] = std::string(kMaxDisplayFileSize + 1, 'x');
    r.disk.files["locked.html"] = "old page";
    r.disk.replace_errors["locked.html"] = {FileError(kAccessDenied), Disk::Stage::kWrite};
    const int code = r.Go(c.words);
    EXPECT_EQ(c.exit_code, code) << c.error;
    // Comparing the whole list also proves that a failure gives one line and no more.
    EXPECT_EQ(std::vector<std::string>{c.error}, r.console.standard_error);
    EXPECT_EQ("", r.console.standard_output) << c.error;
    // A failed replacement must leave the old page as it was, and a request that fails earlier
    // must not create its output file.
    EXPECT_EQ("old page", r.disk.files["locked.html"]);
    EXPECT_FALSE(r.disk.files.contains("page.html"));
  }
}

TEST(HtmlRequest, WritesThePageToStandardOutputOrReplacesTheFile) {
  Request r;
  r.console.draws_on_terminal = true;  // a page is text even for a terminal
  r.disk.files["s.ans"] = kScreen;
  EXPECT_EQ(0, r.Go({"--html", "s.ans"}));
  EXPECT_EQ("", r.console.Row(1));
  EXPECT_NE(std::string::npos, r.console.standard_output.find("<title>s.ans</title>"));
  EXPECT_NE(std::string::npos, r.console.standard_output.find("&lt;A&amp;B&gt;"));

  Request to_file;
  to_file.disk.files["s.ans"] = kScreen;
  to_file.disk.files["www/stats.html"] = "old page";
  EXPECT_EQ(0, to_file.Go({"--html", "s.ans", "-o", "www/stats.html"}));
  // The title comes from the input's name, not the output's, so both ways must give the same
  // bytes.
  EXPECT_EQ(r.console.standard_output, to_file.disk.files["www/stats.html"]);
  EXPECT_EQ("", to_file.console.standard_output);
}

}  // namespace
}  // namespace moltar
