/*
 * Compares whole renderings of decoded bytes, with and without colours.
 */
#include "display/text.h"

#include <gtest/gtest.h>

#include <string>

namespace moltar {
namespace {

// Blue background set before A still holds for B on the next row, yet each row closes with the
// reset, so B's row must open with its code again.
TEST(DisplayText, RowsEndWithLineFeedsAndColoursCloseEachRow) {
  struct Case {
    const char* bytes;
    bool colours;
    const char* text;
  } const cases[] = {
      {"%CL%AO\r\nA\r\nB\r\n%PA", false, "\nA\nB\n"},
      {"A\r\nB", false, "A\nB\n"},
      {"", false, ""},
      {"\x1b[1;34m\xc9\x1b[0;37m x", false, "\u2554 x\n"},
      {"\x1b[1;34m\xc9\x1b[0;37m x", true, "\x1b[0;1;34;40m\u2554\x1b[0m x\n"},
      {"\x1b[44mA\r\nB", true, "\x1b[0;37;44mA\x1b[0m\n\x1b[0;37;44mB\x1b[0m\n"},
      {"plain", true, "plain\n"},
      {"\x1b]0;owned\x07\x1b[5;31mX\x9b", true, "\x1b[0;31;40;5mX\u00A2\x1b[0m\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, RenderDisplayText(DecodeDisplay(c.bytes), c.colours)) << c.bytes;
  }
}

}  // namespace
}  // namespace moltar
