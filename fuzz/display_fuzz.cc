// Fuzz target for the display decoder and its two renderers: any bytes, as
// a display file from anyone would be.
//
// Checked on every input:
// - the decoded rows hold at most 80 cells, and the stops come in the
//   file's order of rows, at places inside the rows;
// - the plain text holds no control character but the line feed, and no
//   C1 character, whatever the file held;
// - the coloured text is the plain text with escape texts of the program's
//   own form (ESC [ 0 m, ESC [ 0 ; ... m) between its characters, and ends
//   in the terminal's own colours;
// - the page's <pre> block holds no markup but the colour spans and no
//   ampersand but the three escapes.
// A failure aborts with what was found.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "display/display.h"
#include "display/html.h"
#include "display/text.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view near) {
  std::fprintf(stderr, "display_fuzz: %s near \"%.*s\"\n", what, static_cast<int>(near.size()),
               near.data());
  std::abort();
}

void CheckLayout(const moltar::Display& display) {
  for (const moltar::DisplayRow& row : display.rows) {
    if (row.size() > moltar::kDisplayColumns) Fail("a row of more than 80 cells", "");
  }
  size_t row = 0;
  for (const moltar::DisplayStop& stop : display.stops) {
    if (stop.row < row) Fail("a stop went back a row", "");
    if (stop.row >= display.rows.size() || stop.column > moltar::kDisplayColumns) {
      Fail("a stop outside the rows", "");
    }
    row = stop.row;
  }
}

void CheckPlain(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) Fail("a control character", text.substr(i, 20));
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      Fail("a C1 character", text.substr(i, 20));
    }
  }
}

// The coloured text without its escape texts, each checked to be the
// program's own.
std::string WithoutOwnCodes(std::string_view text) {
  std::string plain;
  bool plain_colours = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      plain.push_back(text[i]);
      continue;
    }
    const size_t end = text.find('m', i);
    if (end == std::string_view::npos) Fail("an escape text without its end", text.substr(i, 20));
    const std::string_view code = text.substr(i, end + 1 - i);
    if (code != "\x1b[0m" && !code.starts_with("\x1b[0;")) Fail("a foreign escape text", code);
    for (const char c : code.substr(2, code.size() - 3)) {
      if (c != ';' && (c < '0' || c > '9')) Fail("a foreign escape text", code);
    }
    plain_colours = code == "\x1b[0m";
    i = end;
  }
  if (!plain_colours) Fail("colours not reset at the end", text.substr(text.size() - 20));
  return plain;
}

void CheckPage(std::string_view page) {
  const size_t begin = page.find("<pre>\n");
  const size_t end = page.rfind("</pre>");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    Fail("no <pre> block", page.substr(0, 40));
  }
  const std::string_view rows = page.substr(begin + 6, end - begin - 6);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string_view rest = rows.substr(i);
    if (rows[i] == '<') {
      if (rest.starts_with("</span>")) continue;
      if (!rest.starts_with("<span class=\"f")) Fail("markup in the rows", rest.substr(0, 30));
      const size_t close = rest.find("\">");
      if (close == std::string_view::npos || close > 24) Fail("a broken span", rest.substr(0, 30));
    } else if (rows[i] == '&') {
      if (!rest.starts_with("&lt;") && !rest.starts_with("&gt;") && !rest.starts_with("&amp;") &&
          !rest.starts_with("&quot;")) {
        Fail("a bare ampersand", rest.substr(0, 20));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const moltar::Display display = moltar::DecodeDisplay(bytes);
  CheckLayout(display);
  const std::string plain = moltar::RenderDisplayText(display, false);
  CheckPlain(plain);
  if (WithoutOwnCodes(moltar::RenderDisplayText(display, true)) != plain) {
    Fail("the coloured text differs from the plain text", "");
  }
  CheckPage(moltar::RenderHtmlPage(display, moltar::PageTitle(display, "fuzz.ans")));
  return 0;
}
