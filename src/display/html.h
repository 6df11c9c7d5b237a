// A decoded display as a standalone HTML5 page, for the board's web site.
//
// The page is UTF-8 and self-contained: one <pre> block holds the rows,
// each stretch of one attribute a <span> whose classes name its foreground
// and background in the PC's text-mode palette (levels 00, 55, AA and FF,
// brown as AA5500); the page itself is light grey on black, as the screen
// was. It carries its style inline and nothing else: no script, no font,
// image or sheet from elsewhere, and a content security policy that
// forbids them. Text is escaped, so no byte of the file becomes markup.
// The display codes show nothing (a clear or a pause means something on a
// terminal only); blink shows steady. The <pre> element's text is exactly
// the rows, as RenderDisplayText writes them without colours.
#ifndef MOLTAR_DISPLAY_HTML_H_
#define MOLTAR_DISPLAY_HTML_H_

#include <string>
#include <string_view>

#include "display/display.h"

namespace moltar {

std::string RenderHtmlPage(const Display& display, std::string_view title);

// The page's title: the report's title row ("Sample Board Transfer
// Statistics") when the display has one, else the last part of
// `file_name`.
std::string PageTitle(const Display& display, std::string_view file_name);

}  // namespace moltar

#endif  // MOLTAR_DISPLAY_HTML_H_
