/*
 * Checks the rendered report byte for byte against one sample board. MakeExample fills a
 * TallyFigures, translates the colour words and builds the escape texts; Example::Inputs lends
 * them to RenderReport, and the returned file is compared whole, line by line, or with its escapes
 * stripped. kAscTable is the shared expected text for the plain file, while the .ans test spells
 * out its own lines with their escapes. Tests that render build their own Example, so a figure
 * changed in one does not reach another. CentreTitle and CellText are also called directly for
 * widths the sample board never reaches.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace moltar {
namespace {

// n horizontal double lines (code page 437 byte 205).
std::string H(size_t n) { return std::string(n, '\xCD'); }

// Returns a reference into the caller's table, so a test can overwrite a single figure in place,
// as the long-figure test does. The index comes from BucketIndex, which keeps these tests
// independent of how the buckets are laid out.
BucketFigures& FiguresOf(TallyFigures* figures, ProtocolFamily family,
                         TransferDirection direction) {
  return figures->buckets[BucketIndex(family, direction)];
}

// Replaces the whole bucket, not single fields. The brace lists passed in follow the table's rows
// from top to bottom: transfers, megabytes, top, low and average rate.
void SetBucket(TallyFigures* figures, ProtocolFamily family, TransferDirection direction,
               const BucketFigures& shown) {
  FiguresOf(figures, family, direction) = shown;
}

// The board "Sample Board" with its figures, colours and escapes.
struct Example {
  // Twelve characters, so the title row holds 12 + 20 = 32 characters of text and 39 blanks, 20 in
  // front and 19 behind.
  std::string title = "Sample Board";
  TallyFigures figures;
  ColourTable colours;
  EscapeTexts escapes;

  // The result owns nothing: its title is a view of this object's string and its pointers lead to
  // this object's members. The Example must therefore outlive every use of the inputs. Calling
  // this on a temporary works only when RenderReport runs in the same full expression, because the
  // temporary is destroyed at the end of it.
  ReportInputs Inputs(bool pause) const { return {title, &figures, &colours, &escapes, pause}; }
};

// Colour role k takes palette number k for k = 1..15, role 16 black and
// role 17 green like the title.
std::array<std::string, kColourRoleCount> ExampleColourParams() {
  std::array<std::string, kColourRoleCount> params;
  // Roles count from 1 and the array from 0, so role k sits at index k - 1: role 1 gets "1" at
  // index 0 and role 15 gets "15" at index 14. Fifteen different numbers make a mixed-up role show
  // as a wrong escape text.
  for (int k = 1; k <= 15; ++k) params[static_cast<size_t>(k - 1)] = std::to_string(k);
  params[15] = "0";
  params[16] = "2";
  return params;
}

// Builds the sample board with the given colour words and background word. The figures are the
// same in every call, so two results differ only in their escape texts, and the tests can compare
// a black and a cyan rendering directly.
Example MakeExample(const std::array<std::string, kColourRoleCount>& colour_params,
                    std::string_view background) {
  Example e;
  using F = ProtocolFamily;
  using D = TransferDirection;
  // Figures of one to four digits, and megabytes on both sides of 10, exercise the justification:
  // 12 becomes seven blanks and two digits, 3012 five blanks and four digits.
  SetBucket(&e.figures, F::kZModem, D::kUpload, {12, 4.2, 3012, 1650, 2431});
  SetBucket(&e.figures, F::kXYModem, D::kUpload, {3, 0.3, 1102, 850, 990});
  SetBucket(&e.figures, F::kHSLink, D::kUpload, {1, 1.1, 3800, 3800, 3800});
  SetBucket(&e.figures, F::kZModem, D::kDownload, {40, 17.7, 3320, 980, 2205});
  // A family without downloads still gets its five rows, showing 0 for the whole numbers and 0.0
  // for the megabytes rather than empty cells.
  SetBucket(&e.figures, F::kXYModem, D::kDownload, {0, 0, 0, 0, 0});
  SetBucket(&e.figures, F::kHSLink, D::kDownload, {2, 2.6, 3650, 3590, 3620});
  e.colours = TranslateColours(colour_params);
  // The background is translated first and built into the escape texts, so it belongs to the
  // escapes and not to the colour table. That is why ColourSwitch needs both.
  e.escapes = BuildEscapeTexts(TranslateBackground(background));
  return e;
}

// Lines 2 to 18 of the sample board's .asc file.
const std::vector<std::string> kAscTable = {
    "   \xC9" + H(71) + "\xBB\r\n",
    "   \xBA                    Sample Board Transfer Statistics                   \xBA\r\n",
    "   \xCC" + H(23) + "\xCB" + H(23) + "\xCB" + H(23) + "\xB9\r\n",
    "   \xBA     Z-modem Stats     \xBA  X,Y-modem(G) Stats   \xBA     HS Link Stats     \xBA\r\n",
    "   \xCC" + H(23) + "\xCE" + H(23) + "\xCE" + H(23) + "\xB9\r\n",
    "   \xBA Uploads    -       12 \xBA Uploads    -        3 \xBA Uploads    -        1 \xBA\r\n",
    "   \xBA Megs UL    -      4.2 \xBA Megs UL    -      0.3 \xBA Megs UL    -      1.1 \xBA\r\n",
    "   \xBA Top CPS UL -     3012 \xBA Top CPS UL -     1102 \xBA Top CPS UL -     3800 \xBA\r\n",
    "   \xBA Low CPS UL -     1650 \xBA Low CPS UL -      850 \xBA Low CPS UL -     3800 \xBA\r\n",
    "   \xBA Avg CPS UL -     2431 \xBA Avg CPS UL -      990 \xBA Avg CPS UL -     3800 \xBA\r\n",
    "   \xBA                       \xBA                       \xBA                       \xBA\r\n",
    "   \xBA Downloads  -       40 \xBA Downloads  -        0 \xBA Downloads  -        2 \xBA\r\n",
    "   \xBA Megs DL    -     17.7 \xBA Megs DL    -      0.0 \xBA Megs DL    -      2.6 \xBA\r\n",
    "   \xBA Top CPS DL -     3320 \xBA Top CPS DL -        0 \xBA Top CPS DL -     3650 \xBA\r\n",
    "   \xBA Low CPS DL -      980 \xBA Low CPS DL -        0 \xBA Low CPS DL -     3590 \xBA\r\n",
    "   \xBA Avg CPS DL -     2205 \xBA Avg CPS DL -        0 \xBA Avg CPS DL -     3620 \xBA\r\n",
    "   \xC8" + H(23) + "\xCA" + H(23) + "\xCA" + H(23) + "\xBC\r\n",
};

// Adds no separator, because each line already carries its own CR LF.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The lines of a file, each with its CR LF; the rest after the last one.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The search resumes two bytes after each match, past the CR LF, and the piece cut out includes
  // those two bytes. Joining the pieces again therefore gives back the file exactly.
  for (size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(file.substr(start, end + 2 - start));
  }
  // Pushed even when nothing is left. An .asc file without the pause code ends in CR LF, so its
  // last element is an empty string; an .ans file leaves its closing colour reset here. Both give
  // 19 elements: the header, 17 table lines and this rest.
  lines.push_back(file.substr(start));
  return lines;
}

// The search moves on by one byte after a match, so overlapping matches would count separately.
// The escape texts searched for here begin with ESC and cannot overlap themselves. The piece must
// not be empty, since an empty one matches at every position.
size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// The size follows from the layout. A table line is 3 blanks, a frame byte, 71 characters, a frame
// byte and CR LF, 78 bytes in all; 17 of them make 1326, and the 8 bytes of "%CL%AO" with its CR
// LF bring the file to 1334.
TEST(Report, SampleBoardReportAscIsThePlainTable) {
  const Example e = MakeExample(ExampleColourParams(), "0");
  const std::string asc = RenderReport(ReportPass::kAsc, e.Inputs(false));
  EXPECT_EQ("%CL%AO\r\n" + Join(kAscTable), asc);
  EXPECT_EQ(1334u, asc.size());
  for (const std::string& line : kAscTable) EXPECT_EQ(78u, line.size()) << line;
}

// Fixes the place of each escape text, including the irregular ones: the blank row has a
// background but no colour switch, and the first download row has one background fewer than the
// other figure rows. Roles 6 to 11 colour the upload labels and figures in pairs, column by
// column, and roles 12 to 17 the download ones.
TEST(Report, SampleBoardReportAnsPlacesEveryEscapeLineByLine) {
  const Example e = MakeExample(ExampleColourParams(), "0");
  // kCk: the switch to colour role k, with the black background.
  const std::string kC1 = "\x1b[0;34m\x1b[40m";
  const std::string kC6 = "\x1b[0;31;33m\x1b[40m";
  const std::string kC7 = "\x1b[0;37m\x1b[40m";
  const std::string kC8 = "\x1b[1;30m\x1b[40m";
  const std::string kC9 = "\x1b[1;34m\x1b[40m";
  const std::string kC10 = "\x1b[1;32m\x1b[40m";
  const std::string kC11 = "\x1b[1;36m\x1b[40m";
  const std::string kC12 = "\x1b[1;31m\x1b[40m";
  const std::string kC13 = "\x1b[1;35m\x1b[40m";
  const std::string kC14 = "\x1b[1;33m\x1b[40m";
  const std::string kC15 = "\x1b[1;37m\x1b[40m";
  const std::string kC16 = "\x1b[0;30m\x1b[40m";
  const std::string kC17 = "\x1b[0;32m\x1b[40m";
  // With background "0" this and the reset at the line end are the same bytes, so this test cannot
  // tell one from the other. The cyan test further down does that.
  const std::string kBackground = "\x1b[40m";
  const std::string kResetBackground = "\x1b[40m";
  const std::string kIndent = "   ";
  const std::string kEnd = kResetBackground + "\r\n";
  const std::string kRowStart = kIndent + kC1 + kBackground + "\xBA";
  const std::vector<std::string> lines = {
      // 2, top rule
      "   \x1b[0;34m\x1b[40m\x1b[40m\xC9" + H(71) + "\xBB\x1b[40m\r\n",
      // 3, title row
      "   \x1b[0;34m\x1b[40m\x1b[40m\xBA\x1b[0;32m\x1b[40m"
      "                    Sample Board Transfer Statistics                   "
      "\x1b[0;34m\x1b[40m\x1b[40m\xBA\x1b[40m\r\n",
      // 4
      kIndent + kC1 + kBackground + "\xCC" + H(23) + "\xCB" + H(23) + "\xCB" + H(23) + "\xB9" +
          kEnd,
      // 5, column heads
      "   \x1b[0;34m\x1b[40m\x1b[40m\xBA"
      "\x1b[0;36m\x1b[40m     Z-modem Stats     \x1b[0;34m\x1b[40m\xBA"
      "\x1b[0;31m\x1b[40m  X,Y-modem(G) Stats   \x1b[0;34m\x1b[40m\xBA"
      "\x1b[0;35m\x1b[40m     HS Link Stats     \x1b[0;34m\x1b[40m\xBA"
      "\x1b[40m\r\n",
      // 6
      kIndent + kC1 + kBackground + "\xCC" + H(23) + "\xCE" + H(23) + "\xCE" + H(23) + "\xB9" +
          kEnd,
      // 7, first upload row
      "   \x1b[0;34m\x1b[40m\x1b[40m\xBA"
      "\x1b[0;31;33m\x1b[40m Uploads    -\x1b[0;37m\x1b[40m       12 \x1b[0;34m\x1b[40m\xBA"
      "\x1b[1;30m\x1b[40m Uploads    -\x1b[1;34m\x1b[40m        3 \x1b[0;34m\x1b[40m\xBA"
      "\x1b[1;32m\x1b[40m Uploads    -\x1b[1;36m\x1b[40m        1 \x1b[0;34m\x1b[40m\xBA"
      "\x1b[40m\r\n",
      // 8 to 11
      kRowStart + kC6 + " Megs UL    -" + kC7 + "      4.2 " + kC1 + "\xBA" + kC8 +
          " Megs UL    -" + kC9 + "      0.3 " + kC1 + "\xBA" + kC10 + " Megs UL    -" + kC11 +
          "      1.1 " + kC1 + "\xBA" + kEnd,
      kRowStart + kC6 + " Top CPS UL -" + kC7 + "     3012 " + kC1 + "\xBA" + kC8 +
          " Top CPS UL -" + kC9 + "     1102 " + kC1 + "\xBA" + kC10 + " Top CPS UL -" + kC11 +
          "     3800 " + kC1 + "\xBA" + kEnd,
      kRowStart + kC6 + " Low CPS UL -" + kC7 + "     1650 " + kC1 + "\xBA" + kC8 +
          " Low CPS UL -" + kC9 + "      850 " + kC1 + "\xBA" + kC10 + " Low CPS UL -" + kC11 +
          "     3800 " + kC1 + "\xBA" + kEnd,
      kRowStart + kC6 + " Avg CPS UL -" + kC7 + "     2431 " + kC1 + "\xBA" + kC8 +
          " Avg CPS UL -" + kC9 + "      990 " + kC1 + "\xBA" + kC10 + " Avg CPS UL -" + kC11 +
          "     3800 " + kC1 + "\xBA" + kEnd,
      // 12, blank row: no colour switch
      "   \x1b[40m\xBA                       \xBA                       \xBA"
      "                       \xBA\x1b[40m\r\n",
      // 13, first download row: no background after the frame switch
      "   \x1b[0;34m\x1b[40m\xBA"
      "\x1b[1;31m\x1b[40m Downloads  -\x1b[1;35m\x1b[40m       40 \x1b[0;34m\x1b[40m\xBA"
      "\x1b[1;33m\x1b[40m Downloads  -\x1b[1;37m\x1b[40m        0 \x1b[0;34m\x1b[40m\xBA"
      "\x1b[0;30m\x1b[40m Downloads  -\x1b[0;32m\x1b[40m        2 \x1b[0;34m\x1b[40m\xBA"
      "\x1b[40m\r\n",
      // 14 to 17
      kRowStart + kC12 + " Megs DL    -" + kC13 + "     17.7 " + kC1 + "\xBA" + kC14 +
          " Megs DL    -" + kC15 + "      0.0 " + kC1 + "\xBA" + kC16 + " Megs DL    -" + kC17 +
          "      2.6 " + kC1 + "\xBA" + kEnd,
      kRowStart + kC12 + " Top CPS DL -" + kC13 + "     3320 " + kC1 + "\xBA" + kC14 +
          " Top CPS DL -" + kC15 + "        0 " + kC1 + "\xBA" + kC16 + " Top CPS DL -" + kC17 +
          "     3650 " + kC1 + "\xBA" + kEnd,
      kRowStart + kC12 + " Low CPS DL -" + kC13 + "      980 " + kC1 + "\xBA" + kC14 +
          " Low CPS DL -" + kC15 + "        0 " + kC1 + "\xBA" + kC16 + " Low CPS DL -" + kC17 +
          "     3590 " + kC1 + "\xBA" + kEnd,
      kRowStart + kC12 + " Avg CPS DL -" + kC13 + "     2205 " + kC1 + "\xBA" + kC14 +
          " Avg CPS DL -" + kC15 + "        0 " + kC1 + "\xBA" + kC16 + " Avg CPS DL -" + kC17 +
          "     3620 " + kC1 + "\xBA" + kEnd,
      // 18, bottom rule
      kIndent + kC1 + kBackground + "\xC8" + H(23) + "\xCA" + H(23) + "\xCA" + H(23) + "\xBC" +
          kEnd,
  };
  // The closing reset has no CR LF after it, so it becomes the last element when the file is cut
  // into lines.
  const std::string expected = "%CL%AO\r\n" + Join(lines) + "\x1b[0;37m";
  const std::string ans = RenderReport(ReportPass::kAns, e.Inputs(false));
  EXPECT_EQ(expected, ans);
  // Line by line too, so that a difference names its line.
  const std::vector<std::string> got = Lines(ans);
  // An assertion that stops the test, because the loop below indexes got up to 17 and the last
  // check reads got[18].
  ASSERT_EQ(19u, got.size());
  // lines leaves out the header, so its element i is element i + 1 of the file and, counted from
  // 1, file line i + 2.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], got[i + 1]) << "line " << i + 2;
  EXPECT_EQ("\x1b[0;37m", got[18]);
}

// Both files show the same characters: the .ans without its escape texts
// (ESC "[" up to the next "m") is the .asc, which has none; so too with a
// background and with a colour that is no number.
TEST(Report, AnsWithoutItsEscapeTextsIsTheAsc) {
  std::array<std::string, kColourRoleCount> unknown_last = ExampleColourParams();
  // Index 16 is role 17, the figures of the last download column.
  unknown_last[16] = "red";
  const struct {
    const char* what;
    std::array<std::string, kColourRoleCount> colours;
    const char* background;
  } cases[] = {
      {"the sample board", ExampleColourParams(), "0"},
      {"a cyan background, colour 17 no number", unknown_last, "3"},
  };
  for (const auto& c : cases) {
    const Example e = MakeExample(c.colours, c.background);
    const std::string ans = RenderReport(ReportPass::kAns, e.Inputs(false));
    const std::string asc = RenderReport(ReportPass::kAsc, e.Inputs(false));
    EXPECT_EQ(std::string::npos, asc.find('\x1b')) << c.what;
    std::string visible;
    for (size_t i = 0; i < ans.size(); ++i) {
      if (ans[i] == '\x1b') {
        // Jumps to the "m" that ends the escape, and the loop's own step then passes it. For the
        // empty entry, ESC "[" followed directly by the background's escape, the first "m" is the
        // background's, so both drop out together.
        i = ans.find('m', i);
        // Without this stop, an escape with no "m" would leave i at npos, the loop's step would
        // wrap it to 0, and the scan would start over without end.
        ASSERT_NE(std::string::npos, i) << c.what;
      } else {
        visible += ans[i];
      }
    }
    EXPECT_EQ(asc, visible) << c.what;
  }
}

// A colour that is no number switches to the empty entry, ESC "[" and the
// background: it stands between each download label and figure of the last
// column, the five places of colour 17.
TEST(Report, AColourThatIsNoNumberSwitchesToTheEmptyEntry) {
  std::array<std::string, kColourRoleCount> params = ExampleColourParams();
  params[16] = "red";
  const Example e = MakeExample(params, "3");
  // The empty entry contributes only ESC "[", after which the background's own escape follows
  // whole, here 46 for the cyan background.
  EXPECT_EQ("\x1b[\x1b[46m", ColourSwitch(e.colours, e.escapes, 17));
  const std::string ans = RenderReport(ReportPass::kAns, e.Inputs(false));
  // The leading "-" ends the label and the trailing blank begins the justified figure, so the
  // pattern matches only the switch between the two.
  EXPECT_EQ(5u, Count(ans, "-\x1b[\x1b[46m "));
}

// The background stands wherever the sample board's .ans has its black one,
// and each of the 17 table lines, and nothing else, ends back on black.
TEST(Report, TheBackgroundStandsAfterEachSwitchAndEachLineEndsOnBlack) {
  // The temporary Example lives until the whole statement ends, which is long enough for
  // RenderReport to read through the pointers and return its own string.
  const std::string black =
      RenderReport(ReportPass::kAns, MakeExample(ExampleColourParams(), "0").Inputs(false));
  std::string cyan =
      RenderReport(ReportPass::kAns, MakeExample(ExampleColourParams(), "3").Inputs(false));
  const std::vector<std::string> lines = Lines(cyan);
  for (size_t i = 1; i <= 17; ++i) {
    // Seven bytes: five for the reset to black and two for CR LF.
    EXPECT_EQ("\x1b[40m\r\n", lines[i].substr(lines[i].size() - 7)) << "line " << i + 1;
  }
  // Seventeen in the whole file means none stands elsewhere, since the loop has already found one
  // at the end of each table line.
  EXPECT_EQ(17u, Count(cyan, "\x1b[40m"));
  // Each search starts again from the front and still ends, because the replacement does not
  // contain the text searched for. Once all are replaced, the cyan file must equal the black one
  // byte for byte.
  for (size_t at; (at = cyan.find("\x1b[46m")) != std::string::npos;)
    cyan.replace(at, 5, "\x1b[40m");
  EXPECT_EQ(black, cyan);
}

// The pause code is CR LF and "%PA", five bytes, which takes the .asc file from 1334 to 1339. The
// table already ends in CR LF, so in the .asc file the code follows an empty line, while in the
// .ans file it follows the line holding the colour reset.
TEST(Report, PauseCodeEndsBothFiles) {
  const Example e = MakeExample(ExampleColourParams(), "0");
  struct Case {
    ReportPass pass;
    bool pause;
    const char* ending;
  } cases[] = {
      {ReportPass::kAns, false, "\xBC\x1b[40m\r\n\x1b[0;37m"},
      {ReportPass::kAns, true, "\xBC\x1b[40m\r\n\x1b[0;37m\r\n%PA"},
      {ReportPass::kAsc, false, "\xBC\r\n"},
      {ReportPass::kAsc, true, "\xBC\r\n\r\n%PA"},
  };
  for (const Case& c : cases) {
    const std::string file = RenderReport(c.pass, e.Inputs(c.pause));
    const std::string ending = c.ending;
    const std::string name = std::string(ReportEnding(c.pass)) + (c.pause ? " with" : " without");
    // Stops the test if the file is shorter than the ending, since the unsigned subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(file.size(), ending.size()) << name;
    EXPECT_EQ(ending, file.substr(file.size() - ending.size())) << name;
    EXPECT_EQ(0u, file.find("%CL%AO\r\n   ")) << name;
    // Byte 1A is the old DOS end-of-file mark; neither file may contain it.
    EXPECT_EQ(std::string::npos, file.find('\x1a')) << name;
    if (c.pass == ReportPass::kAsc) {
      EXPECT_EQ(c.pause ? 1339u : 1334u, file.size()) << name;
    }
  }
  EXPECT_EQ(".ans", ReportEnding(ReportPass::kAns));
  EXPECT_EQ(".asc", ReportEnding(ReportPass::kAsc));
}

// The suffix is 20 characters and the row 71. A title of 39 leaves 12 blanks, 6 on each side; one
// of 40 leaves 11, so 6 go in front and 5 behind. At 51 the text alone fills the row, yet the one
// blank in front stays and the row grows to 72.
TEST(Report, TitleIsCentredWithTheOddBlankInFront) {
  struct Case {
    size_t title_length;
    size_t front;
    size_t back;
  } cases[] = {
      {0, 26, 25}, {12, 20, 19}, {39, 6, 6}, {40, 6, 5}, {50, 1, 0}, {51, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string title(c.title_length, 'T');
    const std::string expected =
        std::string(c.front, ' ') + title + " Transfer Statistics" + std::string(c.back, ' ');
    EXPECT_EQ(expected, CentreTitle(title)) << "title of " << c.title_length;
  }
  // The title text holds at most 80 characters.
  EXPECT_EQ(" " + std::string(79, 'T'), CentreTitle(std::string(100, 'T')));
}

// Nine is a least width, not a limit: "12345678" gets one blank, "123456789" none, and longer
// texts pass through uncut, so no digit is lost.
TEST(Report, CellRightJustifiesToNineAndKeepsLongerFiguresWhole) {
  struct Case {
    const char* figure;
    const char* cell;
  } cases[] = {
      {"0", "        0"},
      {"0.0", "      0.0"},
      {"-500.0", "   -500.0"},
      {"12345678", " 12345678"},
      {"123456789", "123456789"},
      {"1234567890", "1234567890"},
      {"-2147483648", "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cell, CellText(c.figure)) << c.figure;
}

// Ten digits push their row one byte past the usual 78, and twelve digits three bytes, giving 79
// and 81. The other rows keep their width, so the frame is out of line only where the long figure
// stands.
TEST(Report, ALongFigureWidensOnlyItsRow) {
  Example e = MakeExample(ExampleColourParams(), "0");
  FiguresOf(&e.figures, ProtocolFamily::kZModem, TransferDirection::kUpload).transfers = 1234567890;
  FiguresOf(&e.figures, ProtocolFamily::kHSLink, TransferDirection::kDownload).average_cps =
      123456789012;
  std::vector<std::string> expected = kAscTable;
  expected[5] =
      "   \xBA Uploads    -1234567890 \xBA Uploads    -        3 \xBA Uploads    -        1 "
      "\xBA\r\n";
  expected[15] =
      "   \xBA Avg CPS DL -     2205 \xBA Avg CPS DL -        0 \xBA Avg CPS DL -123456789012 "
      "\xBA\r\n";
  const std::vector<std::string> got = Lines(RenderReport(ReportPass::kAsc, e.Inputs(false)));
  ASSERT_EQ(19u, got.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(expected[i], got[i + 1]) << "line " << i + 2;
  EXPECT_EQ(79u, got[6].size());
  EXPECT_EQ(81u, got[16].size());
}

}  // namespace
}  // namespace moltar
