/*
 * Feeds DecodeDisplay short byte strings and checks the rows, attributes and stops it makes of
 * them. The last two tests go wider: a report rendered with and without colours is decoded and its
 * rows compared, and RowRuns is checked on a decoded row. Input bytes from 0x80 up are code page
 * 437, while expected texts are UTF-8, because RowText and RowRuns convert.
 */
#include "display/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour/colour.h"
#include "report/report.h"

namespace moltar {
namespace {

// Keeps a last row left empty by a line end, which ShownRowCount would leave out: A and B each
// with CR LF give three texts.
std::vector<std::string> RowTexts(const Display& display) {
  std::vector<std::string> rows;
  for (const DisplayRow& row : display.rows) rows.push_back(RowText(row));
  return rows;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

// Columns count from 0. The tabs go to 8, then 16 and 24, so 15 blanks lie between B at 8 and C at
// 24. Erasing the whole row keeps the cursor's column: ABCD, two left and X leave it at 3, hence
// three blanks. Eighty characters wrap only when an 81st comes. Some literals are split after a
// hex escape, which would otherwise take a following B or 7 as another digit.
TEST(DisplayDecoder, LaysOutRowsAsAnEightyColumnTerminalDoes) {
  const std::string eighty(80, 'x');
  struct Case {
    std::string_view name;
    std::string bytes;
    std::vector<std::string> rows;
  } const cases[] = {
      {"CR LF ends a row", "A\r\nB\r\n", {"A", "B", ""}},
      {"LF alone ends a row", "A\nB", {"A", "B"}},
      {"CR alone overwrites", "ABC\rX", {"XBC"}},
      {"tab to the next eighth column", "A\tB\t\tC", {"A       B" + Blanks(15) + "C"}},
      {"cursor right leaves blanks", "A\x1b[3CB\x1b[CC", {"A   B C"}},
      {"cursor left overwrites", "ABC\x1b[2DX\x1b[9DY", {"YXC"}},
      {"erase to the row's end", "ABCD\r\x1b[2C\x1b[K", {"AB"}},
      {"erase the whole row", "ABCD\x1b[2DX\x1b[2K", {Blanks(3)}},
      {"the 81st character wraps", std::string(81, 'x'), {eighty, "x"}},
      {"80 characters and CR LF give one row", eighty + "\r\n", {eighty, ""}},
      {"cursor far right stays in the row", "A\x1b[99999CB", {"A" + Blanks(78) + "B"}},
      {"cursor moves elsewhere are dropped", "A\x1b[10;10HB\x1b[5AC\x1b[sD\x1b[uE", {"ABCDE"}},
      {"title change (OSC, BEL)",
       "A\x1b]0;owned\x07"
       "B",
       {"AB"}},
      {"title change (OSC, ST)", "A\x1b]2;owned\x1b\\B", {"AB"}},
      {"device string (DCS)", "A\x1bPq#0;1;2\x1b\\B", {"AB"}},
      {"an unterminated string runs to the end", "A\x1b]0;owned\r\nB", {"A"}},
      {"ESC with a final byte",
       "A\x1b"
       "cB\x1b(BC\x1b"
       "7D",
       {"ABCD"}},
      {"private modes", "A\x1b[?25l\x1b[?1049hB", {"AB"}},
      {"a lone ESC before a line end", "A\x1b\r\nB\x1b", {"A", "B"}},
      {"a sequence cut short by a control", "A\x1b[12\nB", {"A", "B"}},
      {"C1 bytes are code page 437 letters",
       "\x9b"
       "31m\x9d\x90",
       {"\xc2\xa2"
        "31m\xc2\xa5\xc3\x89"}},
      {"NUL is a blank", std::string("A\0B", 3), {"A B"}},
      {"display codes show nothing", "%CL%AO\r\nA%PA", {"", "A"}},
      {"other percent texts show", "%cl %XY %P", {"%cl %XY %P"}},
      {"a clear starts a new row", "AB%CLC\x1b[2JD", {"AB", "C", "D"}},
      {"Ctrl-Z before a SAUCE record ends the text",
       "A\x1a" + std::string("SAUCE00") + std::string(121, ' '),
       {"A"}},
      {"Ctrl-Z elsewhere is an arrow", "A\x1a", {"A\xe2\x86\x92"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rows, RowTexts(DecodeDisplay(c.bytes))) << c.name;
  }
}

// Bright blue (9) on blue (1) is 0x19. Reversing bright red on black gives 0x40, since the three
// background bits have no room for brightness, yet 27 brings back 0x0C: the bright state must
// outlive the swap. Numbers after 38 and 48 belong to a colour table, so a 5 there must not blink.
TEST(DisplayDecoder, ColourCodesBecomeTextAttributes) {
  struct Case {
    std::string_view bytes;  // then "X", whose attribute is read
    uint8_t attribute;
  } const cases[] = {
      {"", 0x07},
      {"\x1b[1;34m", 0x09},
      {"\x1b[0;31;33m", 0x06},  // the report's brown
      {"\x1b[1;34m\x1b[44m\x1b[44m", 0x19},
      {"\x1b[44m", 0x17},
      {"\x1b[5;31m", 0x84},
      {"\x1b[31;5;25m", 0x04},
      {"\x1b[7m", 0x70},
      {"\x1b[1;31;7m", 0x40},
      {"\x1b[1;31;7;27m", 0x0C},
      {"\x1b[94m", 0x09},
      {"\x1b[104m", 0x17},
      {"\x1b[1;31m\x1b[m", 0x07},
      {"\x1b[1;31m\x1b[22m", 0x04},
      {"\x1b[1;31;40;49;39m", 0x0F},
      {"\x1b[38;5;1m", 0x07},
      {"\x1b[38;2;1;5;7m", 0x07},
      {"\x1b[48;5;4;32m", 0x02},
      {"\x1b[99999999999999999999m", 0x07},
      {"\x1b[31:5m", 0x07},
      {"\x1b[?31m", 0x07},
  };
  for (const Case& c : cases) {
    const Display display = DecodeDisplay(std::string(c.bytes) + "X");
    // A sequence that leaked a character would add a cell; the check also guards the index below.
    ASSERT_EQ(1u, display.rows[0].size()) << c.bytes.substr(1);
    EXPECT_EQ(c.attribute, display.rows[0][0].attribute) << c.bytes.substr(1);
  }
}

TEST(DisplayDecoder, StopsKeepTheirPlaces) {
  // Row 2 is still empty when ESC [ 2 J and %CL come, so both are recorded at 2, 0 and neither
  // starts a row. %AO leaves no stop.
  const Display display = DecodeDisplay("%CL%AO\r\nAB%PA\r\n\x1b[2J%CLC%PA%PA");
  ASSERT_EQ(6u, display.stops.size());
  const std::array<DisplayStop, 6> expected = {{
      {DisplayStop::kClear, 0, 0},
      {DisplayStop::kPause, 1, 2},
      {DisplayStop::kClear, 2, 0},
      {DisplayStop::kClear, 2, 0},
      {DisplayStop::kPause, 2, 1},
      {DisplayStop::kPause, 2, 1},
  }};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].kind, display.stops[i].kind) << i;
    EXPECT_EQ(expected[i].row, display.stops[i].row) << i;
    EXPECT_EQ(expected[i].column, display.stops[i].column) << i;
  }
  EXPECT_EQ(std::vector<std::string>({"", "AB", "C"}), RowTexts(display));
}

// Both report files read back as the same rows; the .ans file's cells wear
// the colours chosen for them, on the chosen background.
TEST(DisplayDecoder, ReadsTheReportsBackAsTheirRowsAndColours) {
  TallyFigures figures;
  figures.buckets[0] = {12, 4.2, 3012, 1650, 2431};
  std::array<std::string, kColourRoleCount> params;
  for (int k = 1; k <= kColourRoleCount; ++k) params[static_cast<size_t>(k - 1)] = "7";
  params[0] = "9";   // the frame: light blue
  params[1] = "14";  // the title: yellow
  params[5] = "6";   // the Z-modem upload labels: brown
  const ColourTable colours = TranslateColours(params);
  // A blue background puts 1 in the high digit of the coloured cells: frame colour 9 reads back as
  // 0x19.
  const EscapeTexts escapes = BuildEscapeTexts(TranslateBackground("1"));
  const ReportInputs inputs{"Sample Board", &figures, &colours, &escapes, true};
  const Display ans = DecodeDisplay(RenderReport(ReportPass::kAns, inputs));
  const Display asc = DecodeDisplay(RenderReport(ReportPass::kAsc, inputs));

  EXPECT_EQ(RowTexts(asc), RowTexts(ans));
  ASSERT_EQ(20u, ans.rows.size());  // the empty row the clear leaves, 17, a reset row, the last
  EXPECT_EQ("", RowText(ans.rows[0]));
  // Six bytes are three blanks and a corner of three UTF-8 bytes; as a cell, the corner has index
  // 3.
  EXPECT_EQ("   \u2554" + std::string(), RowText(ans.rows[1]).substr(0, 6));
  EXPECT_EQ(0x19, ans.rows[1][3].attribute);             // the corner
  EXPECT_EQ(0x1E, ans.rows[2][30].attribute);            // the title
  EXPECT_EQ(0x16, ans.rows[6][5].attribute);             // "Uploads"
  EXPECT_EQ(kPlainAttribute, ans.rows[1][0].attribute);  // the indent
  EXPECT_EQ(kPlainAttribute, asc.rows[2][30].attribute);
  ASSERT_EQ(2u, ans.stops.size());
  EXPECT_EQ(DisplayStop::kPause, ans.stops[1].kind);
  // The last of the 20 rows, counted from 0.
  EXPECT_EQ(19u, ans.stops[1].row);
}

TEST(DisplayRuns, SplitARowWhereTheAttributeChanges) {
  const Display display = DecodeDisplay("ab\x1b[1;31m\xc9\xcd\x1b[0m c");
  const std::vector<TextRun> runs = RowRuns(display.rows[0]);
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ("ab", runs[0].text);
  EXPECT_EQ(0x0C, runs[1].attribute);
  EXPECT_EQ("\u2554\u2550", runs[1].text);
  EXPECT_EQ(" c", runs[2].text);
  EXPECT_EQ(1u, RowRuns(display.rows[0], 3, 4).size());
  // The end is cut to the row's 6 cells, and the first run holds just cell 3, the rest of the run
  // that began at 2.
  EXPECT_EQ("\u2550", RowRuns(display.rows[0], 3, 99)[0].text);
}

}  // namespace
}  // namespace moltar
