/*
 * Writes the shown rows run by run as UTF-8, adding escape texts only where the attribute leaves
 * or returns to plain.
 */
#include "display/text.h"

#include "colour/colour.h"

namespace moltar {

std::string DisplayAttributeCode(uint8_t attribute) {
  return attribute == kPlainAttribute ? std::string(kNormalAttributeCode)
                                      : AttributeCode(attribute);
}

std::string RenderDisplayText(const Display& display, bool colours) {
  std::string text;
  for (size_t r = 0; r < ShownRowCount(display); ++r) {
    const DisplayRow& row = display.rows[r];
    bool coloured = false;
    for (const TextRun& run : RowRuns(row)) {
      // A plain run needs a code only after a coloured one, to end its colour; a wholly plain row
      // gets none.
      if (colours && (coloured || run.attribute != kPlainAttribute)) {
        text += DisplayAttributeCode(run.attribute);
        coloured = run.attribute != kPlainAttribute;
      }
      text += run.text;
    }
    if (coloured) text += kNormalAttributeCode;
    text += '\n';
  }
  return text;
}

}  // namespace moltar
