// A decoded display as the UTF-8 text a pipe or file is given.
//
// Each row is followed by a line feed, the last one too unless it is
// empty; the display codes do nothing here (a clear or a pause means
// something on a terminal only). With colours, each stretch of one
// attribute opens with its escape text (the program's own, from the colour
// rules) and every row closes with the reset, so that no colour runs into
// the next row or past the end; without, the text holds no escape byte at
// all.
#ifndef MOLTAR_DISPLAY_TEXT_H_
#define MOLTAR_DISPLAY_TEXT_H_

#include <string>

#include "display/display.h"

namespace moltar {

std::string RenderDisplayText(const Display& display, bool colours);

// The escape text that gives `attribute`: the terminal's own colours for
// kPlainAttribute, so that a plain screen shows as the user's other text.
std::string DisplayAttributeCode(uint8_t attribute);

}  // namespace moltar

#endif  // MOLTAR_DISPLAY_TEXT_H_
