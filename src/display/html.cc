// The page's rows are written one run at a time; a run in the plain
// attribute needs no span, since the <pre> block wears those colours. A
// line feed follows <pre> at once, because an HTML parser drops the first
// one there: a first row that is empty (the report's) stays.
#include "display/html.h"

#include <cstdint>

#include "text/shown_name.h"

namespace moltar {
namespace {

// The text-mode palette, by PC colour number.
constexpr std::string_view kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// Fonts that have the box-drawing and block characters, as each system
// names them, then the browser's own monospace font.
constexpr std::string_view kFonts =
    "\"DejaVu Sans Mono\", \"Cascadia Mono\", Consolas, \"Lucida Console\", "
    "\"Liberation Mono\", \"Noto Sans Mono\", Menlo, monospace";

constexpr std::string_view kTitleWords = "Transfer Statistics";

void AppendEscaped(std::string_view text, std::string* out) {
  for (const char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      default:
        out->push_back(c);
    }
  }
}

std::string StyleSheet() {
  std::string css = "html,body{margin:0;background:#000000;color:#AAAAAA}\n";
  css += "pre{margin:0;padding:8px;font-family:";
  css += kFonts;
  css += ";font-size:16px;line-height:normal}\n";
  for (int colour = 0; colour < 16; ++colour) {
    css += ".f" + std::to_string(colour) + "{color:" + std::string(kPalette[colour]) + "}";
    if (colour < 8) {
      css += ".b" + std::to_string(colour) + "{background:" + std::string(kPalette[colour]) + "}";
    }
    css += '\n';
  }
  return css;
}

// A code page 437 byte that draws a frame or fills a block, or a blank.
bool IsFrameOrBlank(uint8_t glyph) {
  return glyph == ' ' || glyph == 0 || glyph == 0xFF || (glyph >= 0xB0 && glyph <= 0xDF);
}

}  // namespace

std::string PageTitle(const Display& display, std::string_view file_name) {
  for (const DisplayRow& row : display.rows) {
    size_t begin = 0;
    size_t end = row.size();
    while (begin < end && IsFrameOrBlank(row[begin].glyph)) ++begin;
    while (end > begin && IsFrameOrBlank(row[end - 1].glyph)) --end;
    const DisplayRow inner(row.begin() + static_cast<std::ptrdiff_t>(begin),
                           row.begin() + static_cast<std::ptrdiff_t>(end));
    const std::string text = RowText(inner);
    if (text.size() > kTitleWords.size() && text.ends_with(kTitleWords)) return text;
  }
  // A name may hold any byte; the page is UTF-8 and its title one line.
  const size_t slash = file_name.find_last_of("/\\");
  return ShownName(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
}

std::string RenderHtmlPage(const Display& display, std::string_view title) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  AppendEscaped(title, &page);
  page += "</title>\n<style>\n" + StyleSheet() + "</style>\n</head>\n<body>\n<pre>\n";
  for (size_t r = 0; r < ShownRowCount(display); ++r) {
    const DisplayRow& row = display.rows[r];
    for (const TextRun& run : RowRuns(row)) {
      const bool plain = run.attribute == kPlainAttribute;
      if (!plain) {
        page += "<span class=\"f" + std::to_string(run.attribute & 0x0F) + " b" +
                std::to_string((run.attribute >> 4) & 0x07) + "\">";
      }
      AppendEscaped(run.text, &page);
      if (!plain) page += "</span>";
    }
    page += '\n';
  }
  page += "</pre>\n</body>\n</html>\n";
  return page;
}

}  // namespace moltar
