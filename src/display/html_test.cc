#include "display/html.h"

#include <gtest/gtest.h>

#include <string>

#include "display/text.h"

namespace moltar {
namespace {

std::string PreOf(const std::string& page) {
  const size_t begin = page.find("<pre>\n") + 6;
  return page.substr(begin, page.find("</pre>") - begin);
}

TEST(HtmlPage, RowsAreEscapedAndColouredByPaletteClasses) {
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
