/*
 * Renders decoded displays as HTML and checks the page from two sides: what a browser would show
 * of the rows, which must equal the plain text rendering, and the exact markup and title.
 */
#include "display/html.h"

#include <gtest/gtest.h>

#include <string>

#include "display/text.h"

namespace moltar {
namespace {

// Skips the line feed after the opening tag, which an HTML parser drops, so an empty first row
// still counts.
std::string PreOf(const std::string& page) {
  const size_t begin = page.find("<pre>\n") + 6;
  return page.substr(begin, page.find("</pre>") - begin);
}

// The text a browser shows of the <pre> block: its tags dropped, its
// entities read.
std::string ShownText(const std::string& pre) {
  std::string text;
  for (size_t at = 0; at < pre.size(); ++at) {
    if (pre[at] == '<') {
      // Stops on the closing bracket; the loop's own step then moves past it.
      at = pre.find('>', at);
    } else if (pre[at] == '&') {
      const size_t end = pre.find(';', at);
      const std::string entity = pre.substr(at, end + 1 - at);
      // The page writer makes four entities, so whatever is left here is the quote.
      text += entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : entity == "&amp;" ? "&" : "\"";
      at = end;
    } else {
      text += pre[at];
    }
  }
  return text;
}

TEST(HtmlPage, ThePreBlockShowsTheTextTheUncolouredRenderingWrites) {
  const Display display =
      DecodeDisplay("%CL%AO\r\n\x1b[1;31m\xc9\xcd<\"A&B\">\x1b[0m \x01\x7f\r\n\tx\x1b[2Cy\r\n%PA");
  EXPECT_EQ(RenderDisplayText(display, false), ShownText(PreOf(RenderHtmlPage(display, "t"))));
}

TEST(HtmlPage, RowsAreEscapedAndColouredByPaletteClasses) {
  // Attribute 0x1E becomes classes f14 and b1. In 0;31;33 the later foreground wins, giving 0x06,
  // f6 and b0. The plain run gets no span.
  const std::string page = RenderHtmlPage(
      DecodeDisplay("%CL\r\n<b>&\x1b[1;33;44mgold\x1b[0m\x1b[0;31;33m\xdb\r\n"), "A & B");
  EXPECT_EQ(
      "\n&lt;b&gt;&amp;<span class=\"f14 b1\">gold</span><span class=\"f6 b0\">\u2588"
      "</span>\n",
      PreOf(page));
  EXPECT_NE(std::string::npos, page.find("<title>A &amp; B</title>"));
  EXPECT_NE(std::string::npos, page.find(".f6{color:#AA5500}"));
  EXPECT_NE(std::string::npos, page.find(".f9{color:#5555FF}"));
  EXPECT_NE(std::string::npos, page.find(".b1{background:#0000AA}"));
  EXPECT_EQ(std::string::npos, page.find("<script"));
  EXPECT_EQ(std::string::npos, page.find("://"));
  EXPECT_EQ(std::string::npos, page.find("url("));
}

// The title words alone are no title row: PageTitle wants text before them, so the second case
// falls back to the file name.
TEST(HtmlPage, TitleIsTheReportsTitleRowOrTheFileName) {
  struct Case {
    const char* bytes;
    const char* file_name;
    const char* title;
  } const cases[] = {
      {"\xba\x1b[1;33m   Sample Board Transfer Statistics  \xba\r\n", "x/stats.ans",
       "Sample Board Transfer Statistics"},
      {"Transfer Statistics\r\n", "/var/bbs/display/stats.ans", "stats.ans"},
      {"hello", "C:\\BBS\\WELCOME.ANS", "WELCOME.ANS"},
      {"hello", "welcome.ans", "welcome.ans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.title, PageTitle(DecodeDisplay(c.bytes), c.file_name)) << c.file_name;
  }
}

}  // namespace
}  // namespace moltar
