// A display file decoded: the rows of characters and colours a caller's
// terminal shows, and where the board's display codes stop it.
//
// A display file (docs/display_files.md) is code page 437 text with ANSI
// escape sequences, the kind the report writes and any other screen of the
// board. DecodeDisplay turns its bytes into a Display, which holds nothing
// but cells (a code page 437 byte and a PC text attribute) and the places
// of the display codes, so that no byte of the file can reach a terminal or
// a page except as the character it shows. It never fails: every byte has a
// meaning below.
//
// What the decoder understands, as a terminal of 80 columns would:
//   - CR LF or LF alone ends a row; CR alone goes back to the row's start,
//     and what follows overwrites it. A row never holds more than 80 cells:
//     an 81st character starts the next row.
//   - A tab moves to the next column that is a multiple of 8.
//   - The colour codes ESC [ ... m: 0 reset, 1 bright, 22 normal, 5 blink,
//     25 steady, 7 reverse, 27 not reversed, 30-37 and 90-97 foreground,
//     39 its default, 40-47 and 100-107 background, 49 its default; other
//     numbers (and the colour tables of 38 and 48) change nothing.
//   - ESC [ n C moves right within the row (blanks where nothing was
//     written), ESC [ n D left, ESC [ K erases to the row's end (1 to its
//     start, 2 all of it), ESC [ 2 J clears as %CL does.
//   - The display codes %CL (clear), %AO (nothing to show) and %PA (pause).
//     A clear starts a new row unless the row is still empty.
//   - A Ctrl-Z with a SAUCE record after it (the description drawing
//     programs add) ends the text.
// Every other escape sequence is dropped whole: cursor moves to any place,
// private modes, title and colour-palette strings (OSC), device strings
// (DCS, APC, PM, SOS) up to their terminator, and an ESC that starts no
// sequence. Every other byte, the control bytes and 0x7F-0xFF included, is
// the character code page 437 shows for it.
#ifndef MOLTAR_DISPLAY_DISPLAY_H_
#define MOLTAR_DISPLAY_DISPLAY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moltar {

inline constexpr size_t kDisplayColumns = 80;
// Light grey on black: a terminal's own colours, and every cell's until a
// colour code changes it.
inline constexpr uint8_t kPlainAttribute = 0x07;

// One character cell: a code page 437 byte and a PC text attribute (bits
// 0-3 foreground, 4-6 background, bit 7 blink).
struct Cell {
  uint8_t glyph = ' ';
  uint8_t attribute = kPlainAttribute;
};
using DisplayRow = std::vector<Cell>;

// Where %CL or %PA (or a clear sequence) came: at `column` of row `row`.
struct DisplayStop {
  enum Kind { kClear, kPause };
  Kind kind;
  size_t row;
  size_t column;
};

struct Display {
  // Every row but the last was ended by a line end (or filled all 80
  // columns); the last is the one the text ended in, empty when the text
  // ended with a line end. There is always at least one.
  std::vector<DisplayRow> rows{1};
  // In the order of the file; the row never goes back (the column may,
  // after a carriage return or a move to the left).
  std::vector<DisplayStop> stops;
};

Display DecodeDisplay(std::string_view bytes);

// The rows that show: all of them but a last one left empty by the line
// end before it.
size_t ShownRowCount(const Display& display);

// A stretch of a row in one attribute, as UTF-8.
struct TextRun {
  uint8_t attribute;
  std::string text;
};

// Cells [begin, end) of `row` (end cut to its size), in runs of one
// attribute each.
std::vector<TextRun> RowRuns(const DisplayRow& row, size_t begin = 0, size_t end = SIZE_MAX);

// The row's characters as UTF-8, without colours.
std::string RowText(const DisplayRow& row);

}  // namespace moltar

#endif  // MOLTAR_DISPLAY_DISPLAY_H_
