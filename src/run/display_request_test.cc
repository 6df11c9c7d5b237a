#include "run/display_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/error_number.h"
#include "support/fake_console.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

// A standard output that keeps what it is given, or fails as a full disk.
struct RecordedOutput : StandardOutput {
  bool terminal = false;
  bool full = false;
  std::string written;

  bool IsTerminal() override { return terminal; }
  FileError Write(std::string_view bytes) override {
    if (full) {
      FileError error(kDiskWriteError);
      error.reason = "No space left on device";
      return error;
    }
    written += bytes;
    return kNoError;
  }
};

struct Request {
  FakeConsole console;
  VirtualDisk disk;
  RecordedOutput output;

  int Show(const std::vector<std::string>& words) {
    return ShowRequest(words, console, disk, output);
  }
  int Html(const std::vector<std::string>& words) {
    return HtmlRequest(words, console, disk, output);
  }
};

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
    EXPECT_EQ(0, r.Show(c.words)) << c.words[1];
    EXPECT_EQ(c.text, r.output.written) << c.words[1];
    EXPECT_EQ(0, r.console.keys_read) << "no pause off a terminal";
    EXPECT_TRUE(r.console.standard_error.empty());
  }
}

TEST(ShowRequest, DrawsOnATerminalAndPausesForAKey) {
  Request r;
  r.output.terminal = true;
  r.disk.files["s.ans"] = std::string("junk%CL") + kScreen;
  r.console.keys.push_back({Key::kCode, 'x'});
  EXPECT_EQ(0, r.Show({"--show", "s.ans"}));
  EXPECT_EQ("", r.console.Row(1));
  EXPECT_EQ("Title", r.console.Row(2));
  EXPECT_EQ(0x1E, r.console.AttributeAt(1, 2));
  EXPECT_EQ(FakeConsole::kNormal, r.console.AttributeAt(6, 2));
  EXPECT_EQ("<A&B>", r.console.Row(3));
  EXPECT_EQ("", r.console.Row(4)) << "the prompt is taken away";
  EXPECT_EQ(1, r.console.keys_read);
  EXPECT_FALSE(r.console.in_key_wait);
  EXPECT_EQ("", r.output.written);
}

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
    r.output.terminal = true;
    r.disk.files["s.ans"] = c.bytes;
    r.console.keys.push_back({Key::kCode, ' '});
    EXPECT_EQ(0, r.Show({"--show", "s.ans"}));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(c.rows[i], r.console.Row(static_cast<int>(i + 1))) << c.bytes.size();
    }
  }
}

TEST(ShowRequest, GoesOnWithoutKeysAndEndsAtTheBreak) {
  Request r;
  r.output.terminal = true;
  r.disk.files["s.ans"] = "a%PAb%PAc";
  EXPECT_EQ(0, r.Show({"--show", "s.ans"}));  // no key can come
  EXPECT_EQ("abc", r.console.Row(1));

  Request stopped;
  stopped.output.terminal = true;
  stopped.disk.files["s.ans"] = "a%PAb";
  stopped.console.keys.push_back({Key::kBreak, 0});
  EXPECT_EQ(kBreakExitCode, stopped.Show({"--show", "s.ans"}));
  EXPECT_EQ(std::string::npos, stopped.console.Row(1).find('b'));
}

TEST(ShowRequest, NeverColoursTheTerminalWhenAsked) {
  Request r;
  r.output.terminal = true;
  r.disk.files["s.ans"] = kScreen;
  EXPECT_EQ(0, r.Show({"--show", "--color=never", "s.ans"}));
  EXPECT_EQ("Title", r.console.Row(2));
  EXPECT_EQ(FakeConsole::kNormal, r.console.AttributeAt(1, 2));
}

TEST(DisplayRequests, RefuseBadWordsAndReportFailures) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string error;
  } const cases[] = {
      {{"--show"}, 1, "moltar: --show needs a display file (moltar --show FILE)"},
      {{"--show", "--color=sometimes", "s.ans"},
       1,
       "moltar: --color takes auto, always or never, not \"sometimes\""},
      {{"--show", "s.ans", "--colour"},
       1,
       "moltar: --show takes no \"--colour\" (moltar --show FILE [--color=auto|always|never])"},
      {{"--show", "s.ans", "t.ans"},
       1,
       "moltar: --show shows one file, not \"s.ans\" and \"t.ans\""},
      {{"--show", "missing.ans"},
       2,
       "moltar: cannot read the display file missing.ans: file not found"},
      {{"--html"}, 1, "moltar: --html needs a display file (moltar --html FILE [-o OUTFILE])"},
      {{"--html", "s.ans", "-o"}, 1, "moltar: -o needs the name of the page to write"},
      {{"--html", "s.ans", "--out"},
       1,
       "moltar: --html takes no \"--out\" (moltar --html FILE [-o OUTFILE])"},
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
    r.disk.files["huge.ans"] = std::string(kMaxDisplayFileSize + 1, 'x');
    r.disk.files["locked.html"] = "old page";
    r.disk.replace_errors["locked.html"] = {FileError(kAccessDenied), Disk::Stage::kWrite};
    const int code = c.words[0] == "--show" ? r.Show(c.words) : r.Html(c.words);
    EXPECT_EQ(c.exit_code, code) << c.error;
    EXPECT_EQ(std::vector<std::string>{c.error}, r.console.standard_error);
    EXPECT_EQ("", r.output.written) << c.error;
    EXPECT_EQ("old page", r.disk.files["locked.html"]);
    EXPECT_FALSE(r.disk.files.contains("page.html"));
  }
}

TEST(DisplayRequests, AFullStandardOutputIsAFailure) {
  for (const std::string request : {"--show", "--html"}) {
    Request r;
    r.disk.files["s.ans"] = kScreen;
    r.output.full = true;
    const std::vector<std::string> words = {request, "s.ans"};
    EXPECT_EQ(1, request == "--show" ? r.Show(words) : r.Html(words)) << request;
    EXPECT_EQ(std::vector<std::string>{"moltar: write error: No space left on device"},
              r.console.standard_error);
  }
}

TEST(HtmlRequest, WritesThePageToStandardOutputOrReplacesTheFile) {
  Request r;
  r.disk.files["s.ans"] = kScreen;
  EXPECT_EQ(0, r.Html({"--html", "s.ans"}));
  EXPECT_NE(std::string::npos, r.output.written.find("<title>s.ans</title>"));
  EXPECT_NE(std::string::npos, r.output.written.find("&lt;A&amp;B&gt;"));

  Request to_file;
  to_file.disk.files["s.ans"] = kScreen;
  to_file.disk.files["www/stats.html"] = "old page";
  EXPECT_EQ(0, to_file.Html({"--html", "s.ans", "-o", "www/stats.html"}));
  EXPECT_EQ(r.output.written, to_file.disk.files["www/stats.html"]);
  EXPECT_EQ("", to_file.output.written);
}

}  // namespace
}  // namespace moltar
